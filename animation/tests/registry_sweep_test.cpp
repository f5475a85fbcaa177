// Checks every reflection table of the animation module and the modules below it. Linked with
// the whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// Buffers and surface data are refused on reading unless their layout, sizes and indices agree;
// the scene's kinds that hold resources and an animation (its embedded track list) need a
// resource manager to read; a read parameter list marks its name lookup for rebuilding, which
// the debug text of a machine shows; planar rotations read back normalised. Their own tests round-trip them.
// A model's visit stores an empty region: its content is never written into another file.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-animation", 18, 20, "tesmo_impl::scene::mesh::buffer::TriangleBuffer",
                           "tesmo_impl::scene::mesh::buffer::VertexBuffer",
                           "tesmo_impl::scene::mesh::surface::SurfaceData", "tesmo_impl::scene::mesh::surface::Surface",
                           "tesmo_impl::scene::dim2::rectangle::Rectangle", "tesmo_impl::scene::probe::ReflectionProbe",
                           "tesmo_impl::scene::sprite::Sprite", "tesmo_impl::scene::Scene",
                           "tesmo_impl::scene::dim2::UnitComplex", "tesmo_impl::scene::dim2::joint::LocalFrame",
                           "tesmo_impl::scene::dim2::joint::JointLocalFrames",
                           "tesmo_impl::scene::particle_system::ParticleSystem", "tesmo_impl::scene::terrain::Layer",
                           "tesmo_impl::scene::terrain::Terrain",
                           "tesmo_impl::resource::model::Model",
                           "tesmo_animation::Animation<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
                           "tesmo_animation::machine::Machine<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>",
                           "tesmo_animation::machine::parameter::ParameterContainer",
                           "tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine")
