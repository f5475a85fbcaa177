// Checks every reflection table of the animation module and the modules below it. Linked with
// the whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// Buffers and surface data are refused on reading unless their layout, sizes and indices agree;
// their own tests round-trip real geometry.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-animation", 18, 20, "tesmo_impl::scene::mesh::buffer::TriangleBuffer",
                           "tesmo_impl::scene::mesh::buffer::VertexBuffer",
                           "tesmo_impl::scene::mesh::surface::SurfaceData")
