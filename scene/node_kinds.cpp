/*
 * Fills a node type registry with the kinds of the scene module, in one straight run of calls that
 * keeps no state of its own. Each call ties a node type to its default constructor function and
 * its list of variants, both declared by the headers included here. The order of the calls matters
 * because it is the listing order, so moving a line moves the kind in the list.
 */
#include "scene/node_kinds.hpp"

#include "scene/camera.hpp"
#include "scene/decal.hpp"
#include "scene/dim2/collider.hpp"
#include "scene/dim2/joint.hpp"
#include "scene/dim2/rectangle.hpp"
#include "scene/dim2/rigid_body.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/light/directional.hpp"
#include "scene/light/point.hpp"
#include "scene/light/spot.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/navmesh/navmesh.hpp"
#include "scene/particle_system/particle_system.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/joint.hpp"
#include "scene/physics/ragdoll.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/pivot.hpp"
#include "scene/probe.hpp"
#include "scene/sound/listener.hpp"
#include "scene/sound/sound.hpp"
#include "scene/sprite.hpp"
#include "scene/terrain/terrain.hpp"
#include "scene/tilemap/tilemap.hpp"

namespace tesmo {

void register_scene_node_kinds(NodeTypeRegistry& registry) {
  // The two arguments differ in when they run: the constructor is handed over as a function and is
  // not called here, while the variants function is called at once and its result is passed on. A
  // new kind needs both functions, and its header above, because the type itself is the template
  // argument.
  registry.add_engine_kind<Collider2D>(new_default_collider_2d, collider_2d_variants());
  registry.add_engine_kind<Joint2D>(new_default_joint_2d, joint_2d_variants());
  registry.add_engine_kind<Rectangle>(new_default_rectangle, rectangle_variants());
  registry.add_engine_kind<RigidBody2D>(new_default_rigid_body_2d, rigid_body_2d_variants());
  registry.add_engine_kind<DirectionalLight>(new_default_directional_light, directional_light_variants());
  registry.add_engine_kind<PointLight>(new_default_point_light, point_light_variants());
  registry.add_engine_kind<SpotLight>(new_default_spot_light, spot_light_variants());
  registry.add_engine_kind<Mesh>(new_default_mesh, mesh_variants());
  registry.add_engine_kind<ParticleSystem>(new_default_particle_system, particle_system_variants());
  registry.add_engine_kind<Sound>(new_default_sound, sound_variants());
  registry.add_engine_kind<Listener>(new_default_listener, listener_variants());
  registry.add_engine_kind<Camera>(new_default_camera, camera_variants());
  registry.add_engine_kind<Collider>(new_default_collider, collider_variants());
  registry.add_engine_kind<Decal>(new_default_decal, decal_variants());
  registry.add_engine_kind<Joint>(new_default_joint, joint_variants());
  registry.add_engine_kind<Pivot>(new_default_pivot, pivot_variants());
  registry.add_engine_kind<RigidBody>(new_default_rigid_body, rigid_body_variants());
  registry.add_engine_kind<Sprite>(new_default_sprite, sprite_variants());
  registry.add_engine_kind<Terrain>(new_default_terrain, terrain_variants());
  // The animation player and the blending state machine come here in the listing order; the
  // animation module adds them where the engine is built.
  registry.add_engine_kind<NavigationalMesh>(new_default_navigational_mesh, navigational_mesh_variants());
  // These last kinds follow the two animation kinds in the listing order, so a new kind belongs on
  // the side of the navigational mesh that matches its place in that order.
  registry.add_engine_kind<Ragdoll>(new_default_ragdoll, ragdoll_variants());
  registry.add_engine_kind<TileMap>(new_default_tile_map, tile_map_variants());
  registry.add_engine_kind<ReflectionProbe>(new_default_reflection_probe, reflection_probe_variants());
}

}  // namespace tesmo
