/*
 * Each sync copies an enabled node's world position and axes into the listener of the graph's
 * sound context, and the rest of the code describes, builds and registers the node kind. Nothing
 * native is created or owned, so there is nothing to tear down when a node is disabled or removed:
 * it just stops writing.
 */
#include "scene/sound/listener.hpp"

#include <array>

#include "core/reflect/reflect_visit.hpp"
#include "scene/graph/graph.hpp"
#include "scene/kind_reflect.hpp"

TESMO_DESCRIBE(
    tesmo::Listener, "tesmo_impl::scene::sound::listener::Listener", "tesmo-impl",
    " Listener represents directional microphone-like device. It receives sound from surroundings and plays it "
    "through output device (headphones, speakers, etc.). Orientation of the listener influences overall perception "
    "of sound sources as if listener would be human head. Rotation basis's side-vector defines ear axis where -X is "
    "for left ear and +X for right. Look vector (Z+) defines \"face\" of the listener.\n\n There can be only one "
    "listener at a time, if you create multiple listeners, the last one will have priority.\n\n Usually listener is "
    "attached to the main camera, however there might be some other rare cases and you can attach listener to any "
    "node you like.\n\n 2D sound sources (with spatial blend == 0.0) are not influenced by listener's position and "
    "orientation.",
    TESMO_FIELD(base))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::Listener)

namespace tesmo {

VisitResult Listener::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

void Listener::sync_with_backend(Handle<Node> self, BackendSyncContext& context) {
  (void)self;
  // Returning here leaves the pose written last in place; it is not reset.
  if (!base.global_enabled()) return;
  // Matrices are indexed by column, so global[1] and global[2] are the node's Y and Z axes in
  // world space.
  const Matrix4& global = base.global_transform();
  // The axes as they are: a scaled node scales what its ears hear.
  const Vector3 up(global[1]), look(global[2]);
  auto state = context.sound_context.state();
  state->listener.position = base.global_position();
  // The operand order sets the sign of the first axis: look (0, 0, 1) and up (0, 1, 0) give (-1,
  // 0, 0).
  state->listener.basis = Matrix3(glm::cross(look, up), up, look);
}

AxisAlignedBoundingBox Listener::local_bounds() const {
  AxisAlignedBoundingBox box;
  box.min = box.max = Vector3(0.0f);
  return box;
}

// Gives the base builder away as an rvalue, so a builder is good for one listener.
Listener ListenerBuilder::build_listener() {
  Listener listener;
  listener.base = std::move(base_builder_).build_base();
  return listener;
}

Handle<Node> ListenerBuilder::build(Graph& graph) { return graph.add_node(build_node()); }

namespace {

// The lambda captures nothing, which lets the table be constexpr; a node is made only when the
// entry is called.
constexpr std::array<NodeKindVariant, 1> LISTENER_VARIANTS = {{
    {"Listener", [] { return ListenerBuilder(BaseBuilder().with_name("Listener")).build_node(); }},
}};

}  // namespace

std::span<const NodeKindVariant> listener_variants() { return LISTENER_VARIANTS; }

Node new_default_listener() { return Node::make(Listener()); }

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Listener)
