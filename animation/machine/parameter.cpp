/*
 * Keeps parameters in a list and finds them by name through a separate index of positions. Adding,
 * reading and mutable reflection access only mark the index dirty; the next get, get_mut or set
 * rebuilds it before looking, so a run of additions costs one rebuild. The index holds nothing
 * that cannot be derived from the list.
 */
#include "animation/machine/parameter.hpp"

#include "animation/machine/parameter_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/reflect_visit.hpp"

namespace tesmo {

// The list may reallocate here, so a pointer got earlier from get or get_mut must not be used
// after an add.
void ParameterContainer::add(std::string_view name, Parameter value) {
  parameters_.push_back(ParameterDefinition{std::string(name), value});
  dirty_ = true;
}

void ParameterContainer::refresh() const {
  if (!dirty_) return;
  // A later definition of a name replaces the position of an earlier one.
  Lookup fresh;
  // With the names Speed, Run, Speed the index ends with Run at 1 and Speed at 2.
  for (size_t i = 0; i < parameters_.size(); ++i) fresh.insert_or_assign(parameters_[i].name, i);
  *lookup_.borrow_mut() = std::move(fresh);
  dirty_ = false;
}

std::optional<size_t> ParameterContainer::position_of(std::string_view name) const {
  // Has to come before the borrow below, since a rebuild borrows the cell mutably.
  refresh();
  auto lookup = lookup_.borrow();
  if (lookup->empty()) return std::nullopt;
  auto found = lookup->find(name);
  // A reference from definitions_mut can outlive a rebuild and shorten the list; a position of 2
  // in a list cut to two entries then finds nothing.
  if (found == lookup->end() || found->second >= parameters_.size()) return std::nullopt;
  return found->second;
}

const Parameter* ParameterContainer::get(std::string_view name) const {
  std::optional<size_t> at = position_of(name);
  return at ? &parameters_[*at].value : nullptr;
}

// Only the value is reachable through the pointer, so names and positions stay valid and the index
// is not marked.
Parameter* ParameterContainer::get_mut(std::string_view name) {
  std::optional<size_t> at = position_of(name);
  return at ? &parameters_[*at].value : nullptr;
}

void ParameterContainer::set(std::string_view name, Parameter value) {
  if (Parameter* existing = get_mut(name)) {
    *existing = value;
  } else {
    add(name, value);
  }
}

VisitResult ParameterContainer::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  VisitResult result = tesmo::visit(parameters_, "Parameters", *region);
  // Marked even when the read failed, as the list may have changed part way.
  if (visitor.is_reading()) dirty_ = true;
  return result;
}

void debug_form(DebugFormatter& f, const ParameterContainer& container) {
  DebugRecord(f, "ParameterContainer")
      .field("parameters",
             [&](DebugFormatter& g) {
               DebugRecord(g, "Wrapper")
                   .field("parameters", [&](DebugFormatter& h) { debug_value(h, container.parameters_); })
                   .field("dirty", [&](DebugFormatter& h) { debug_bool(h, container.dirty_); })
                   .finish();
             })
      .field("lookup",
             [&](DebugFormatter& g) {
               DebugRecord cell(g, "RefCell");
               if (container.lookup_.is_borrowed_mut()) {
                 cell.field("value", [](DebugFormatter& h) { h.write("<borrowed>"); });
               } else {
                 // Shows the index as it stands, without a rebuild, so it can lag behind the list
                 // while dirty is true.
                 auto lookup = container.lookup_.borrow();
                 cell.field("value", [&](DebugFormatter& h) {
                   DebugMap map(h);
                   for (const auto& [key, position] : *lookup)
                     map.entry([&key = key](DebugFormatter& k) { debug_quoted(k, key); },
                               [&position = position](DebugFormatter& v) { debug_unsigned(v, position); });
                   map.finish();
                 });
               }
               cell.finish();
             })
      .finish();
}

// Changes made through reflection bypass the container's own methods, so these entry points mark
// the index first, whether or not a change follows.
class ParameterContainerInfo final : public RecordInfo<ParameterContainer> {
  static void mark(void* p) { static_cast<ParameterContainer*>(p)->dirty_ = true; }

 public:
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    mark(p);
    RecordInfo<ParameterContainer>::fields_mut(p, f);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    mark(p);
    RecordInfo<ParameterContainer>::field_mut(p, name, f);
  }
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    mark(p);
    RecordInfo<ParameterContainer>::set_field(p, name, std::move(value), f);
  }
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::Parameter)
TESMO_REFLECT_VISIT(tesmo::ParameterDefinition)
TESMO_REFLECT(std::vector<tesmo::ParameterDefinition>)
TESMO_REFLECT(tesmo::ParameterContainer)
