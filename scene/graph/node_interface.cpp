/*
 * Implements what node kinds share, on top of the few operations each kind supplies. The
 * reflection calls ask the kind for its table and object through as_reflect or as_reflect_mut and
 * pass the request on. The render test and the summary read the node's state through base(). The
 * Node box at the end gives this interface value semantics by cloning the kind it owns.
 */
#include "scene/graph/node_interface.hpp"

#include <new>

#include "core/math/frustum.hpp"
#include "core/reflect/debug.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_memory.hpp"
#include "scene/render_sources.hpp"

namespace tesmo {

AxisAlignedBoundingBox unit_local_bounds() {
  AxisAlignedBoundingBox box;
  box.min = Vector3(-0.5f);
  box.max = Vector3(0.5f);
  return box;
}

AxisAlignedBoundingBox unit_bounds_transformed(const Matrix4& m) { return unit_local_bounds().transform(m); }

// Allocation and release come in pairs: the plain forms use the global heap, the aligned forms the
// node memory. Changing one side alone would hand memory back to the wrong allocator.
void* NodeInterface::operator new(std::size_t size) { return ::operator new(size); }
void* NodeInterface::operator new(std::size_t size, std::align_val_t align) {
  return allocate_node_memory(size, static_cast<std::size_t>(align));
}
void NodeInterface::operator delete(void* pointer) noexcept { ::operator delete(pointer); }
// Because the destructor is virtual, a delete through NodeInterface passes the size and alignment
// of the actual kind, matching those given at allocation.
void NodeInterface::operator delete(void* pointer, std::size_t size, std::align_val_t align) noexcept {
  free_node_memory(pointer, size, static_cast<std::size_t>(align));
}

std::string NodeInterface::debug_text(bool alternate) const {
  DebugOptions options;
  options.alternate = alternate;
  return render_debug([&](DebugFormatter& f) { format_debug(f); }, options);
}

std::string_view NodeInterface::type_name() const { return as_reflect().info->type_name(); }
std::string_view NodeInterface::doc() const { return as_reflect().info->doc(); }
std::string_view NodeInterface::package_name() const { return as_reflect().info->assembly_name(); }
std::span<const TypeId> NodeInterface::derived_type_ids() const {
  return as_reflect().info->derived_types();
}
// The result is empty when the kind's table offers no copy.
std::optional<ReflectBox> NodeInterface::clone_reflect() const {
  ReflectCRef r = as_reflect();
  return r.info->clone_boxed(r.ptr);
}
void NodeInterface::for_each_field(FunctionRef<void(std::span<const FieldEntry>)> f) const {
  ReflectCRef r = as_reflect();
  r.info->fields(r.ptr, f);
}
void NodeInterface::for_each_field_mut(FunctionRef<void(std::span<const FieldEntryMut>)> f) {
  ReflectRef r = as_reflect_mut();
  r.info->fields_mut(r.ptr, f);
}
void NodeInterface::get_field(std::string_view name,
                              FunctionRef<void(std::optional<ReflectCRef>)> f) const {
  ReflectCRef r = as_reflect();
  r.info->field(r.ptr, name, f);
}
void NodeInterface::get_field_mut(std::string_view name,
                                  FunctionRef<void(std::optional<ReflectRef>)> f) {
  ReflectRef r = as_reflect_mut();
  r.info->field_mut(r.ptr, name, f);
}
void NodeInterface::assign_field(std::string_view name, ReflectBox value,
                                 FunctionRef<void(SetFieldResult)> f) {
  ReflectRef r = as_reflect_mut();
  r.info->set_field(r.ptr, name, std::move(value), f);
}
SetResult NodeInterface::replace_whole(ReflectBox value) {
  ReflectRef r = as_reflect_mut();
  return r.info->set(r.ptr, std::move(value));
}

namespace {
constexpr std::string_view k_scene_prefix = "tesmo_impl::scene::";

void append_handle(std::string& out, Handle<Node> h) {
  out += std::to_string(h.index);
  out += ':';
  out += std::to_string(h.generation);
}
}  // namespace

std::string NodeInterface::summary_text() const {
  const Base& b = base();
  std::string_view kind = type_name();
  // "tesmo_impl::scene::camera::Camera" is shortened to "camera::Camera"; a kind from elsewhere
  // keeps its full path.
  if (kind.starts_with(k_scene_prefix)) kind.remove_prefix(k_scene_prefix.size());
  std::string out;
  append_handle(out, b.self_handle());
  out += ' ';
  out += b.name_view();
  out += '<';
  out += kind;
  out += '>';
  size_t children = b.children().size();
  // No children adds nothing, one adds " 1 child", two add " 2 children". Scripts have no singular
  // form, so one reads " 1 scripts".
  if (children == 1) {
    out += " 1 child";
  } else if (children > 1) {
    out += ' ' + std::to_string(children) + " children";
  }
  if (size_t scripts = b.script_count(); scripts > 0) out += ' ' + std::to_string(scripts) + " scripts";
  if (b.is_resource_instance_root()) out += " root";
  if (b.original_handle_in_resource().is_some()) {
    out += " from:";
    append_handle(out, b.original_handle_in_resource());
  }
  if (b.resource()) {
    out += ' ';
    out += b.resource()->display_text();
  }
  return out;
}

AxisAlignedBoundingBox NodeInterface::world_bounds() const {
  return unit_bounds_transformed(base().global_transform());
}

std::optional<LightProperties> NodeInterface::light_properties() const { return std::nullopt; }

std::optional<ReflectionProbeProperties> NodeInterface::reflection_probe_properties() const { return std::nullopt; }

bool NodeInterface::render_filter(const Frustum* frustum, uint32_t render_mask) const {
  const Base& b = base();
  // One shared bit is enough: masks 6 and 4 share bit 4 and pass, 6 and 1 share none. A mask of 0
  // rejects every node.
  if ((render_mask & b.render_mask()->bits) == 0) return false;
  if (!b.global_visibility() || !b.global_enabled()) return false;
  // Answers before world_bounds is called, so the virtual call and its transform are spent only on
  // nodes that really need the frustum test.
  if (!frustum || !*b.frustum_culling()) return true;
  return frustum->intersects_aabb(world_bounds());
}

// ---- The box.

Node::Node(const Node& other) : Node(other.kind_ ? other.kind_->clone_node() : Node()) {}

Node& Node::operator=(const Node& other) {
  // The clone is complete before the old kind is released by the move, so an exception while
  // cloning leaves this box as it was. The self test merely saves a needless clone.
  if (this != &other) *this = Node(other);
  return *this;
}

Node::~Node() = default;

void debug_form(DebugFormatter& f, const Node& node) {
  DebugTuple(f, "Node")
      .value([&](DebugFormatter& g) {
        // An empty box has a null kind, so it must be caught before the call through the arrow; it
        // prints as "Node(None)".
        if (node.is_empty()) {
          g.write("None");
        } else {
          node->format_debug(g);
        }
      })
      .finish();
}

}  // namespace tesmo
