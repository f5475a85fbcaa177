// Checks every reflection table of the material module (shader records, materials and their tables)
// and the modules below it. Linked with the whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// The shader, its definition, passes and sources at least.
TESMO_REGISTRY_SWEEP_TESTS(ShaderRegistrySweep, "tesmo-material", 4, 0)
