// Checks every reflection table of the scene module and the modules below it. Linked with the
// whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// Buffers and surface data are refused on reading unless their layout, sizes and indices agree,
// the kinds that hold resources read them through a resource manager, and a scene reads only into
// an empty graph with the scene loading context, and planar rotations read back normalised to unit
// length: their own tests round-trip them. A model's content is never written into another file
// (its visit stores an empty region), so its reflected scene has nothing to round-trip.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-impl", 20, 10, "tesmo_impl::scene::mesh::buffer::TriangleBuffer",
                           "tesmo_impl::scene::mesh::buffer::VertexBuffer",
                           "tesmo_impl::scene::mesh::surface::SurfaceData", "tesmo_impl::scene::mesh::surface::Surface",
                           "tesmo_impl::scene::dim2::rectangle::Rectangle", "tesmo_impl::scene::probe::ReflectionProbe",
                           "tesmo_impl::scene::sprite::Sprite", "tesmo_impl::scene::Scene",
                           "tesmo_impl::scene::dim2::UnitComplex", "tesmo_impl::scene::dim2::joint::LocalFrame",
                           "tesmo_impl::scene::dim2::joint::JointLocalFrames",
                           "tesmo_impl::scene::particle_system::ParticleSystem", "tesmo_impl::scene::terrain::Layer",
                           "tesmo_impl::scene::terrain::Terrain",
                           "tesmo_impl::resource::model::Model")

#include <set>
#include <string>

#include "core/reflect/reflect.hpp"

// The node kinds and their value types are among the swept tables, and those with a visit
// round-trip in it.
TEST(RegistrySweep, SweepsTheNodeKindsAndTheirValueTypes) {
  std::set<std::string> paths;
  for (const tesmo::TypeInfo* info : tesmo::all_registered_types()) paths.insert(std::string(info->path()));
  for (const char* path :
       {"tesmo_impl::scene::camera::Camera", "tesmo_impl::scene::camera::Projection",
        "tesmo_impl::scene::camera::PerspectiveProjection", "tesmo_impl::scene::camera::OrthographicProjection",
        "tesmo_impl::scene::camera::Exposure", "tesmo_impl::scene::camera::ColorGradingLut",
        "tesmo_impl::scene::light::BaseLight", "tesmo_impl::scene::light::point::PointLight",
        "tesmo_impl::scene::light::spot::SpotLight", "tesmo_impl::scene::light::directional::DirectionalLight",
        "tesmo_impl::scene::light::directional::CsmOptions",
        "tesmo_impl::scene::light::directional::FrustumSplitOptions", "tesmo_impl::scene::decal::Decal",
        "tesmo_impl::scene::sprite::Sprite", "tesmo_impl::scene::dim2::rectangle::Rectangle",
        "tesmo_impl::scene::probe::ReflectionProbe", "tesmo_impl::scene::probe::UpdateMode",
        "tesmo_impl::scene::particle_system::ParticleSystem", "tesmo_impl::scene::particle_system::emitter::Emitter",
        "tesmo_impl::scene::terrain::Terrain", "tesmo_impl::scene::terrain::Chunk",
        "tesmo_impl::scene::navmesh::NavigationalMesh", "tesmo_impl::scene::tilemap::TileMap"})
    EXPECT_TRUE(paths.count(path)) << path;
}
