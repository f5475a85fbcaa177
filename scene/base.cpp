/*
 * Implements the state shared by scene nodes: copying and moving it, reporting changes to the
 * graph, retiring scripts, building it from chosen settings, and reading or writing its scene-file
 * form. A Base stays silent until on_connected_to_graph gives it a handle and senders; after that,
 * tracked fields report on the node channel and removed scripts travel on the script channel. Two
 * thread-local values link NodeReadScope with the Base constructor and Base::visit, so that a node
 * being loaded draws a random id only when its file gave none.
 */
#include "scene/base.hpp"

#include "core/log.hpp"
#include "core/variable_visit.hpp"
#include "core/visitor/visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/serialization_context.hpp"

#include <array>
#include <utility>

namespace tesmo {

namespace {
constexpr std::string_view k_closed_channel = "Operation failed! Reason: sending on a closed channel";
}  // namespace

void send_node_change(const std::optional<Sender<NodeChangeMessage>>& sender, Handle<Node> node,
                      NodeChangeKind kind) {
  // A field that was never connected has no sender, so its changes go unreported. Connecting makes
  // up for that by sending all three kinds once.
  if (!sender) return;
  if (sender->send(NodeChangeMessage{node, kind}).is_err()) Log::err(k_closed_channel);
}

// ---- Construction and copies.

namespace {
// The NodeReadScope state of this thread: how many scopes are constructing nodes, and whether
// the Base read in the innermost scope took its instance id from the file.
thread_local int t_constructing_for_read = 0;
thread_local bool t_instance_id_read = false;
}  // namespace

// Saves the flag of the enclosing scope and starts with a cleared one. If the outer node has
// already read its id, the flag is true; the inner scope sees false, answers for its own node, and
// its destructor puts true back.
NodeReadScope::NodeReadScope() : outer_id_read_(std::exchange(t_instance_id_read, false)) {
  ++t_constructing_for_read;
}

NodeReadScope::~NodeReadScope() {
  // Does nothing if the construction was already ended, because constructing_ lets the counter go
  // down once per scope. This call covers scopes left early, which would otherwise keep later
  // Bases on this thread without random ids.
  constructed();
  t_instance_id_read = outer_id_read_;
}

void NodeReadScope::constructed() {
  if (std::exchange(constructing_, false)) --t_constructing_for_read;
}

void NodeReadScope::finish(Base& base) {
  // The flag belongs to the innermost scope, so this must run after the node's visit and before
  // the scope is destroyed.
  if (!t_instance_id_read) base.set_instance_id(SceneNodeId::new_random());
}

Base::Base() : instance_id_(t_constructing_for_read > 0 ? SceneNodeId{} : SceneNodeId::new_random()) {}

Base::Base(const Base& other) { copy_from(other); }

Base& Base::operator=(const Base& other) {
  if (this != &other) {
    // The old scripts must go first, while the sender and the handle are still this node's own:
    // copy_from overwrites both, and the destroy requests would then name the source's node. The
    // loop bound holds because remove_script empties a slot without erasing it.
    for (size_t i = 0; i < scripts_.size(); ++i) remove_script(i);
    copy_from(other);
  }
  return *this;
}

Base& Base::operator=(Base&& other) noexcept {
  if (this != &other) {
    // As in the copy assignment, the old scripts are handed over before the handle and the script
    // sender are replaced.
    for (size_t i = 0; i < scripts_.size(); ++i) remove_script(i);
    self_handle_ = other.self_handle_;
    script_message_sender_ = std::move(other.script_message_sender_);
    message_sender_ = std::move(other.message_sender_);
    name_ = std::move(other.name_);
    local_transform_ = std::move(other.local_transform_);
    visibility_ = std::move(other.visibility_);
    enabled_ = std::move(other.enabled_);
    render_mask_ = std::move(other.render_mask_);
    lifetime_ = std::move(other.lifetime_);
    lod_group_ = std::move(other.lod_group_);
    tag_ = std::move(other.tag_);
    cast_shadows_ = std::move(other.cast_shadows_);
    properties_ = std::move(other.properties_);
    frustum_culling_ = std::move(other.frustum_culling_);
    is_resource_instance_root_ = other.is_resource_instance_root_;
    global_visibility_ = other.global_visibility_;
    parent_ = other.parent_;
    children_ = std::move(other.children_);
    global_transform_ = other.global_transform_;
    inv_bind_pose_transform_ = other.inv_bind_pose_transform_;
    resource_ = std::move(other.resource_);
    original_handle_in_resource_ = other.original_handle_in_resource_;
    instance_id_ = other.instance_id_;
    scripts_ = std::move(other.scripts_);
    // A moved-from vector is only promised to be valid, not empty. Clearing it makes sure the
    // source's destructor finds no slots to send destroy requests for.
    other.scripts_.clear();
    global_enabled_ = other.global_enabled_;
  }
  return *this;
}

// Assigns each field by hand, so a new member needs a line both here and in the move assignment.
// Without it a copy-constructed Base would keep the default and an assigned one its old value.
// Tracked fields are copied whole, with their handle, sender and kind.
void Base::copy_from(const Base& other) {
  self_handle_ = other.self_handle_;
  script_message_sender_ = other.script_message_sender_;
  message_sender_ = other.message_sender_;
  name_ = other.name_;
  local_transform_ = other.local_transform_;
  visibility_ = other.visibility_;
  enabled_ = other.enabled_;
  render_mask_ = other.render_mask_;
  lifetime_ = other.lifetime_;
  lod_group_ = other.lod_group_;
  tag_ = other.tag_;
  cast_shadows_ = other.cast_shadows_;
  properties_ = other.properties_;
  frustum_culling_ = other.frustum_culling_;
  is_resource_instance_root_ = other.is_resource_instance_root_;
  global_visibility_ = other.global_visibility_;
  parent_ = other.parent_;
  children_ = other.children_;
  global_transform_ = other.global_transform_;
  inv_bind_pose_transform_ = other.inv_bind_pose_transform_;
  resource_ = other.resource_;
  original_handle_in_resource_ = other.original_handle_in_resource_;
  instance_id_ = other.instance_id_;
  scripts_ = other.scripts_;  // ScriptRecord copies give fresh, unstarted scripts
  global_enabled_ = other.global_enabled_;
}

Base::~Base() {
  // Slots emptied earlier hold no script and return early from remove_script, so no script is
  // requested for destruction twice.
  for (size_t i = 0; i < scripts_.size(); ++i) remove_script(i);
}

void Base::set_name(std::string_view name) { name_ = ImmutableString(name); }

void Base::remove_script(size_t index) {
  if (index >= scripts_.size()) return;
  ScriptRecord& slot = scripts_[index];
  slot.should_be_deleted = true;
  std::optional<Script> script = std::move(slot.script);
  // Moving out of an optional leaves it engaged. Without the reset the slot would still seem to
  // hold a script, and a second call for the same index would send another request.
  slot.script.reset();
  if (!script) return;
  // Without a channel the script is simply dropped when this function returns; the slot is already
  // empty and marked by then.
  if (!script_message_sender_) {
    Log::warn("There is a script instance on a node " + name_.text() +
              ", but no message sender. The script won't be correctly destroyed!");
    return;
  }
  // The message owns the script from here on. It also carries the handle and the slot index, since
  // the slot itself no longer tells what was in it.
  auto sent = script_message_sender_->send(
      ScriptLifecycleMessage{ScriptLifecycleMessage::Destroy{std::move(*script), self_handle_, index}});
  if (sent.is_err()) Log::err(k_closed_channel);
}

void Base::remove_unused_script_slots() {
  // Later slots move down. With slots A, empty, B, the script B goes from index 2 to index 1, so
  // an index taken before this call may afterwards name another script or none.
  std::erase_if(scripts_, [](const ScriptRecord& slot) { return !slot.script || slot.should_be_deleted; });
}

void Base::on_connected_to_graph(Handle<Node> self, Sender<NodeChangeMessage> node_sender,
                                 Sender<ScriptLifecycleMessage> script_sender) {
  self_handle_ = self;
  message_sender_ = node_sender;
  script_message_sender_ = std::move(script_sender);
  // The three fields are connected before anything is sent, because each change message takes its
  // handle and sender from the field and not from the Base.
  local_transform_.connect(self, node_sender);
  visibility_.connect(self, node_sender);
  enabled_.connect(self, std::move(node_sender));
  send_tracked_changes();
}

void Base::send_tracked_changes() const {
  // Connected fields share the node's channel: their three messages then go in one send.
  const auto& transform = local_transform_.sender();
  const auto& visibility = visibility_.sender();
  const auto& enabled = enabled_.sender();
  // All three senders must exist and lead to one channel. The single send keeps the order of the
  // separate sends below: transform, visibility, enabled.
  if (transform && visibility && enabled && transform->same_channel(*visibility) && transform->same_channel(*enabled)) {
    auto sent = transform->send_all(std::array{
        NodeChangeMessage{local_transform_.node_handle(), local_transform_.kind()},
        NodeChangeMessage{visibility_.node_handle(), visibility_.kind()},
        NodeChangeMessage{enabled_.node_handle(), enabled_.kind()},
    });
    // One failed send stands for three lost messages, so the log gets the same three lines that
    // separate sends would have given.
    if (sent.is_err())
      for (int i = 0; i < 3; ++i) Log::err(k_closed_channel);
    return;
  }
  // Reached when a field has no sender or the channels differ. Each field then reports for itself,
  // and an unconnected one stays silent.
  local_transform_.send_change();
  visibility_.send_change();
  enabled_.send_change();
}

// ---- Builder.

BaseBuilder& BaseBuilder::with_name(std::string_view name) {
  name_ = std::string(name);
  return *this;
}
BaseBuilder& BaseBuilder::with_children(std::vector<Handle<Node>> children) {
  children_ = std::move(children);
  return *this;
}
BaseBuilder& BaseBuilder::with_tag(std::string tag) {
  tag_ = std::move(tag);
  return *this;
}
BaseBuilder& BaseBuilder::with_scripts(std::vector<ScriptRecord> scripts) {
  // Replaces the whole list, whereas with_script appends. Calling with_script first and
  // with_scripts afterwards therefore loses the first script.
  scripts_ = std::move(scripts);
  return *this;
}
BaseBuilder& BaseBuilder::with_script(std::unique_ptr<ScriptTrait> script) {
  scripts_.emplace_back(Script(std::move(script)));
  return *this;
}
BaseBuilder& BaseBuilder::with_lod_group(std::optional<LodGroup> group) {
  lod_group_ = std::move(group);
  return *this;
}
BaseBuilder& BaseBuilder::with_lifetime(std::optional<float> seconds) {
  lifetime_ = seconds;
  return *this;
}
BaseBuilder& BaseBuilder::with_inv_bind_pose_transform(const Matrix4& m) {
  inv_bind_pose_transform_ = m;
  return *this;
}
BaseBuilder& BaseBuilder::with_local_transform(Transform transform) {
  local_transform_ = std::move(transform);
  return *this;
}
BaseBuilder& BaseBuilder::with_visibility(bool visible) {
  visibility_ = visible;
  return *this;
}
BaseBuilder& BaseBuilder::with_frustum_culling(bool value) {
  frustum_culling_ = value;
  return *this;
}
BaseBuilder& BaseBuilder::with_cast_shadows(bool value) {
  cast_shadows_ = value;
  return *this;
}
BaseBuilder& BaseBuilder::with_enabled(bool enabled) {
  enabled_ = enabled;
  return *this;
}

// Moves the settings out, so the builder is used up; the const overload in the header works on a
// copy instead. Settings the builder doesn't have, such as the render mask and the properties,
// keep the defaults of Base.
Base BaseBuilder::build_base() && {
  Base base;
  base.name_ = ImmutableString(std::move(name_));
  // Replaces the whole tracked property, including its kind, so the kind given here must match the
  // field or its changes would be reported as another sort. No message goes out, as the Base has
  // no sender yet.
  base.local_transform_ = TrackedProperty<Transform>(std::move(local_transform_),
                                                     NodeChangeKind::TransformChanged);
  base.visibility_ = TrackedProperty<InheritableVariable<bool>>(
      InheritableVariable<bool>::new_modified(visibility_), NodeChangeKind::VisibilityChanged);
  base.enabled_ = TrackedProperty<InheritableVariable<bool>>(
      InheritableVariable<bool>::new_modified(enabled_), NodeChangeKind::EnabledFlagChanged);
  base.lifetime_ = InheritableVariable<std::optional<float>>::new_modified(lifetime_);
  base.lod_group_ = InheritableVariable<std::optional<LodGroup>>::new_modified(std::move(lod_group_));
  base.tag_ = InheritableVariable<std::string>::new_modified(std::move(tag_));
  base.cast_shadows_ = InheritableVariable<bool>::new_modified(cast_shadows_);
  base.frustum_culling_ = InheritableVariable<bool>::new_modified(frustum_culling_);
  base.children_ = std::move(children_);
  base.inv_bind_pose_transform_ = inv_bind_pose_transform_;
  base.scripts_ = std::move(scripts_);
  return base;
}

// ---- Scene-file form.

namespace {

// Handles one slot in both directions. The type uuid comes first because reading needs it to
// construct the right script before its data can be visited; a nil uuid stands for an empty slot
// and has no data after it.
VisitResult visit_script_slot(ScriptRecord& slot, std::string_view name, Visitor& visitor,
                              bool& skipped) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  Uuid type_uuid = slot.script ? slot.script->instance().type_uuid() : Uuid::nil();
  TESMO_TRY_VOID(visit(type_uuid, "TypeUuid", visitor));
  if (!visitor.is_reading()) {
    if (!slot.script) return {};
    return slot.script->instance().visit("ScriptData", visitor);
  }
  // An empty slot isn't counted as skipped, so the caller keeps it and the scripts behind it keep
  // their indices.
  if (type_uuid.is_nil()) return {};
  const SerializationContext* context = visitor.blackboard_find<SerializationContext>();
  if (!context) fatal("Visitor blackboard must contain serialization context!");
  std::unique_ptr<ScriptTrait> script = context->script_constructors.try_create(type_uuid);
  if (!script) {
    // Only this slot is lost; the scripts after it still load and are saved again.
    Log::warn("There is no corresponding script constructor for " + type_uuid.to_string() +
              " type! The script is left out.");
    // Returning success with this flag set lets the caller drop the slot and carry on. If the
    // middle one of three stored scripts is unknown, two slots remain and the third script ends up
    // at index 1.
    skipped = true;
    return {};
  }
  slot.script.emplace(std::move(script));
  return slot.script->instance().visit("ScriptData", visitor);
}

VisitResult visit_scripts(std::vector<ScriptRecord>& scripts, std::string_view name,
                          Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t length = static_cast<uint32_t>(scripts.size());
  // Writes the current count when saving; when reading, the stored count replaces it and sets how
  // many slots are visited below.
  TESMO_TRY_VOID(visit(length, "Length", visitor));
  if (!visitor.is_reading()) {
    bool unused = false;
    for (size_t i = 0; i < scripts.size(); ++i)
      TESMO_TRY_VOID(visit_script_slot(scripts[i], item_name(i), visitor, unused));
    return {};
  }
  scripts.clear();
  for (uint32_t i = 0; i < length; ++i) {
    ScriptRecord slot;
    bool skipped = false;
    // An error ends the reading here. Slots already pushed stay in the vector, and the one being
    // read is discarded.
    TESMO_TRY_VOID(visit_script_slot(slot, item_name(i), visitor, skipped));
    if (!skipped) scripts.push_back(std::move(slot));
  }
  return {};
}

}  // namespace

// Visits the persistent fields in both directions. The own handle, the senders, the cached globals
// and the inverse bind pose aren't stored, so they have to be supplied again after loading.
VisitResult Base::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(tesmo::visit(name_, "Name", visitor));
  // Silent access, here and for the other tracked fields, because get_mut would queue a change
  // message even when the node is only being saved.
  TESMO_TRY_VOID(local_transform_.get_mut_silent().visit("Transform", visitor));
  TESMO_TRY_VOID(tesmo::visit(visibility_.get_mut_silent(), "Visibility", visitor));
  TESMO_TRY_VOID(tesmo::visit(parent_, "Parent", visitor));
  TESMO_TRY_VOID(tesmo::visit(children_, "Children", visitor));
  TESMO_TRY_VOID(tesmo::visit(resource_, "Resource", visitor));
  TESMO_TRY_VOID(tesmo::visit(is_resource_instance_root_, "IsResourceInstance", visitor));
  TESMO_TRY_VOID(tesmo::visit(lifetime_, "Lifetime", visitor));
  TESMO_TRY_VOID(tesmo::visit(lod_group_, "LodGroup", visitor));
  TESMO_TRY_VOID(tesmo::visit(original_handle_in_resource_, "Original", visitor));
  TESMO_TRY_VOID(tesmo::visit(tag_, "Tag", visitor));
  TESMO_TRY_VOID(tesmo::visit(properties_, "Properties", visitor));
  TESMO_TRY_VOID(tesmo::visit(frustum_culling_, "FrustumCulling", visitor));
  TESMO_TRY_VOID(tesmo::visit(cast_shadows_, "CastShadows", visitor));
  TESMO_TRY_VOID(tesmo::visit(instance_id_.id, "InstanceId", visitor));
  // Reached only if the id was visited without an error. It tells NodeReadScope::finish to keep
  // the stored id instead of drawing a random one.
  if (visitor.is_reading()) t_instance_id_read = true;
  TESMO_TRY_VOID(tesmo::visit(enabled_.get_mut_silent(), "Enabled", visitor));
  TESMO_TRY_VOID(tesmo::visit(render_mask_, "RenderMask", visitor));
  // A broken script list keeps the scripts read before the break; the node still loads.
  (void)visit_scripts(scripts_, "Scripts", visitor);
  return {};
}

}  // namespace tesmo
