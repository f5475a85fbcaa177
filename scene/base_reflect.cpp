// The reflection tables of the Base and the value types it holds.
#include "core/log.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "scene/base_meta.hpp"
#include "scene/node_walks_meta.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace tesmo {

void debug_form(DebugFormatter& f, const Base& base) { debug_record(f, base); }

namespace {
// Assigned directly by Base::set_field: no change message is sent for them.
bool is_direct_field(std::string_view name) {
  return name == "name" || name == "tag" || name == "lod_group" || name == "properties" ||
         name == "cast_shadows" || name == "frustum_culling";
}
}  // namespace

// Listing the fields for writing may change any of them, so it reports all three tracked fields
// first (transform, visibility, enabled), whether or not anything is then changed.
class BaseInfo final : public RecordInfo<Base> {
  static Base& self(void* p) { return *static_cast<Base*>(p); }

  // The direct assignment of one of the six: a value of the field's own type is stored (an
  // inheritable one marked MODIFIED and NEED_SYNC) and the previous one handed back; any other
  // value is given back for the general path.
  template <class V, class Store>
  static std::optional<ReflectBox> try_direct(ReflectBox& value, Store&& store,
                                              FunctionRef<void(SetFieldResult)> f) {
    Result<V, ReflectBox> incoming = take<V>(std::move(value));
    if (incoming.is_err()) return std::move(incoming).error();
    f(ReflectBox::make<V>(store(std::move(incoming).value())));
    return std::nullopt;
  }
  template <class V>
  static std::optional<ReflectBox> direct_variable(InheritableVariable<V>& variable, ReflectBox& value,
                                                   FunctionRef<void(SetFieldResult)> f) {
    return try_direct<V>(value, [&](V v) { return variable.set_value_and_mark_modified(std::move(v)); }, f);
  }

 public:
  static void report(const Base& base) { base.send_tracked_changes(); }

  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    report(self(p));
    RecordInfo<Base>::fields_mut(p, f);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    report(self(p));
    RecordInfo<Base>::field_mut(p, name, f);
  }
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    Base& base = self(p);
    if (is_direct_field(name)) {
      std::optional<ReflectBox> refused;
      if (name == "name") {
        refused = try_direct<ImmutableString>(
            value, [&](ImmutableString v) { return std::exchange(base.name_, std::move(v)); }, f);
      } else if (name == "tag") {
        refused = direct_variable(base.tag_, value, f);
      } else if (name == "lod_group") {
        refused = direct_variable(base.lod_group_, value, f);
      } else if (name == "properties") {
        refused = direct_variable(base.properties_, value, f);
      } else if (name == "cast_shadows") {
        refused = direct_variable(base.cast_shadows_, value, f);
      } else {
        refused = direct_variable(base.frustum_culling_, value, f);
      }
      if (!refused) return;
      value = std::move(*refused);
    }
    std::optional<ReflectBox> slot(std::move(value));
    field_mut(p, name, [&](std::optional<ReflectRef> field) {
      reflect_set_field_located(field, name, slot, f);
    });
  }
};

template <>
struct InfoOf<Base> {
  using type = BaseInfo;
};

void mark_base_modified(Base& base, std::span<const TypeId> ignored) {
  BaseInfo::report(base);
  node_walks::for_each_reflected_field(base, [&](auto& field) __attribute__((always_inline)) {
    node_walks::mark_field(field, ignored);
  });
}

void mark_node_modified(NodeInterface& node, std::span<const TypeId> ignored) {
  mark_base_modified(node.base_mut(), ignored);
  if (node.holds_nothing_past_base()) return;
  // The ignored types and the Base, on the stack for the few types a caller ignores.
  std::array<TypeId, 8> few;
  std::vector<TypeId> many;
  TypeId* with_base = few.data();
  if (ignored.size() >= few.size()) {
    many.resize(ignored.size() + 1);
    with_base = many.data();
  }
  std::copy(ignored.begin(), ignored.end(), with_base);
  with_base[ignored.size()] = type_id_of<Base>();
  mark_all_modified(node.as_reflect_mut(), std::span<const TypeId>(with_base, ignored.size() + 1));
}

void collect_base_resources(const Base& base, ResourceSet& out) {
  node_walks::for_each_reflected_field(base, [&](const auto& field) __attribute__((always_inline)) {
    node_walks::collect_field(field, out);
  });
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::Handle<tesmo::Node>)
TESMO_REFLECT(std::vector<tesmo::Handle<tesmo::Node>>)
TESMO_REFLECT(tesmo::NodeChangeKind)
TESMO_REFLECT(tesmo::SceneNodeId)
TESMO_REFLECT_VISIT(tesmo::LevelOfDetail)
TESMO_REFLECT_VISIT(tesmo::LodGroup)
TESMO_REFLECT_VISIT(tesmo::Property)
TESMO_REFLECT_VISIT(tesmo::PropertyValue)
TESMO_REFLECT(tesmo::TrackedProperty<tesmo::Transform>)
TESMO_REFLECT(tesmo::TrackedProperty<tesmo::InheritableVariable<bool>>)
TESMO_REFLECT(tesmo::Cell<bool>)
TESMO_REFLECT(tesmo::Cell<tesmo::Matrix4>)
TESMO_REFLECT_VISIT(tesmo::Base)
