/*
 * Turns arbitrary bytes into a small simulated physics scene, and writes a well-formed set of
 * bytes to start from. One table of keys, roles and default constructors drives the read: a node
 * is filled from the visitor under its key, given a fresh base, added to a new graph and, if it is
 * a collider, linked to the body of its own dimension. The table's order matters, since a collider
 * can only be linked to a body already placed. The seed writes under the same keys, so its output
 * reads back through the table.
 */
#include "scene/testing/physics_fuzz.hpp"

#include <functional>
#include <string_view>

#include "core/visitor/visitor.hpp"
#include "scene/dim2/collider.hpp"
#include "scene/dim2/joint.hpp"
#include "scene/dim2/rigid_body.hpp"
#include "scene/graph/graph.hpp"
#include "scene/physics/collider.hpp"
#include "scene/physics/joint.hpp"
#include "scene/physics/ragdoll.hpp"
#include "scene/physics/rigid_body.hpp"
#include "scene/pivot.hpp"

namespace tesmo::test {

namespace {

enum class Role { Body3D, Collider3D, Other3D, Body2D, Collider2D, Other2D };

struct Kind {
  std::string_view key;
  Role role;
  Node (*make)();
};

// Handles in the stored fields (bodies, limbs, sources) stay as read: they may name any node.
const Kind FUZZ_KINDS[] = {
    {"RigidBody", Role::Body3D, new_default_rigid_body},
    {"Collider", Role::Collider3D, new_default_collider},
    {"Joint", Role::Other3D, new_default_joint},
    {"Ragdoll", Role::Other3D, new_default_ragdoll},
    {"RigidBody2D", Role::Body2D, new_default_rigid_body_2d},
    {"Collider2D", Role::Collider2D, new_default_collider_2d},
    {"Joint2D", Role::Other2D, new_default_joint_2d},
};

}  // namespace

// Bytes that do not load as a visitor give 0. A node whose visit fails is dropped and not counted,
// so the result runs from 0 to 7, and the nodes after a dropped one land on other handles than the
// seed assumes.
int physics_fuzz_one(std::span<const uint8_t> bytes) {
  auto loaded = load_from_bytes(bytes);
  if (loaded.is_err()) return 0;
  Visitor& visitor = loaded.value();
  Graph graph;
  PivotBuilder(BaseBuilder().with_name("Root")).build(graph);
  Handle<Node> body3d, body2d;
  int read = 0;
  for (const Kind& kind : FUZZ_KINDS) {
    Node node = kind.make();
    if (node->visit(kind.key, visitor).is_err()) continue;
    ++read;
    // The stored base's links are the graph's business: only its transform and flags are kept.
    Base& base = node->base_mut();
    // base refers into the node, so the transform and the flag are copied out before the
    // assignment below replaces them.
    Transform transform = base.local_transform();
    const bool enabled = base.enabled();
    base = BaseBuilder().with_name(kind.key).with_local_transform(transform).with_enabled(enabled).build_base();
    const Handle<Node> h = graph.add_node(std::move(node));
    if (kind.role == Role::Body3D) body3d = h;
    if (kind.role == Role::Body2D) body2d = h;
    // Without a readable body of the same dimension the handle still has its default value, and
    // the collider stays where add_node put it.
    if (kind.role == Role::Collider3D && graph.is_valid_handle(body3d)) graph.link_nodes(h, body3d);
    if (kind.role == Role::Collider2D && graph.is_valid_handle(body2d)) graph.link_nodes(h, body2d);
  }
  // Runs even when nothing was read, then on the root alone; four steps make about 0.067 seconds
  // of simulated time.
  for (int i = 0; i < 4; ++i) graph.update(Vector2(0.0f), 1.0f / 60.0f, GraphUpdateOptions{});
  return read;
}

std::vector<uint8_t> physics_fuzz_seed() {
  Visitor visitor;
  // The turn of 0.3 radians about Z keeps the stored transform off the identity even for nodes
  // placed at the origin.
  auto at = [](std::string_view name, Vector3 p) {
    return BaseBuilder().with_name(name).with_local_transform(
        TransformBuilder().with_local_position(p).with_local_rotation(glm::angleAxis(0.3f, Vector3(0, 0, 1))).build());
  };
  // Handles 1:1 to 8:1 are the nodes placed in the order of the kinds, the root at 0:1.
  RigidBody body = RigidBodyBuilder(at("Body", Vector3(0, 2, 0))).with_mass(2.0f).with_lin_vel(Vector3(1, 0, 0))
                       .build_rigid_body();
  Collider collider = ColliderBuilder(at("Shape", Vector3(0)))
                          .with_shape(collider_shape::Capsule{{CapsuleShape{Vector3(0), Vector3(0, 1, 0), 0.3f}}})
                          .with_density(std::optional<float>(3.0f))
                          .build_collider();
  Joint joint = JointBuilder(at("Joint", Vector3(0, 3, 0)))
                    .with_params(joint_params::Revolute{{RevoluteJoint{true, {-1.0f, 1.0f}}}})
                    .with_body1(Handle<Node>(1, 1))
                    .with_body2(Handle<Node>(1, 1))
                    .with_local_frames(JointLocalFrames{})
                    .build_joint();
  // The limbs name the Collider (2:1) and the RigidBody (1:1), and the child limb the Joint (3:1),
  // so the handles reach nodes of several kinds.
  Ragdoll ragdoll = RagdollBuilder(at("Ragdoll", Vector3(0)))
                        .with_root_limb(Limb{Handle<Node>(2, 1), Handle<Node>(1, 1), {Limb{Handle<Node>(3, 1), {}, {}}}})
                        .with_active(true)
                        .build_ragdoll();
  RigidBody2D body2d = RigidBody2DBuilder(at("Body 2D", Vector3(0, 2, 0))).with_ang_vel(1.0f).build_rigid_body();
  Collider2D collider2d = Collider2DBuilder(at("Shape 2D", Vector3(0)))
                              .with_shape(collider_shape_2d::Triangle{{TriangleShape2D{}}})
                              .build_collider();
  // Both ends name the one 2D body: after the root at 0 come RigidBody 1, Collider 2, Joint 3,
  // Ragdoll 4 and RigidBody2D 5.
  Joint2D joint2d = Joint2DBuilder(at("Joint 2D", Vector3(1, 1, 0)))
                        .with_params(joint_params_2d::Prismatic{{PrismaticJoint2D{true, {-0.5f, 0.5f}}}})
                        .with_body1(Handle<Node>(5, 1))
                        .with_body2(Handle<Node>(5, 1))
                        .build_joint();
  (void)body.visit("RigidBody", visitor);
  (void)collider.visit("Collider", visitor);
  (void)joint.visit("Joint", visitor);
  (void)ragdoll.visit("Ragdoll", visitor);
  (void)body2d.visit("RigidBody2D", visitor);
  (void)collider2d.visit("Collider2D", visitor);
  (void)joint2d.visit("Joint2D", visitor);
  return save_binary_to_vec(visitor).value();
}

}  // namespace tesmo::test
