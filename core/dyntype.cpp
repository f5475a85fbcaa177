/*
 * Connects type-erased values to debug text, reflection and save/load. The wrapper's debug output
 * and field access both go through the content's own reflect(), so callers see the concrete type
 * behind the wrapper. Loading runs in a fixed order: read the UUID, find the constructor table on
 * the visitor's blackboard, create a value, let it read itself, and only then store it in the
 * container.
 */
#include "core/dyntype.hpp"

#include "core/dyntype_constructors.hpp"
#include "core/dyntype_meta.hpp"
#include "core/fatal.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

// Field entries carry a pointer to this descriptor, so it needs static storage to outlive the
// calls that hand them out.
const FieldDescriptor k_content_descriptor = [] {
  FieldDescriptor d;
  d.name = "Content";
  d.display_name = "Content";
  return d;
}();

}  // namespace

std::string DynTypeError::to_string() const {
  switch (kind) {
    case Kind::ContainerEmpty:
      return "The container is empty";
    case Kind::NoConstructorContainer:
      return "Unable to deserialize a dynamic type, because there's no DynTypeConstructorContainer "
             "provided!";
    case Kind::NoConstructor:
      return "Unable to deserialize a dynamic type, because there's no constructor provided for "
             "the " + type_uuid.to_string() + " type!";
    case Kind::TypeDiffers:
      return "The actual type (" + std::string(actual_type) + ") of the dynamic type is different (" +
             std::string(expected_type) + ").";
  }
  // Reached only if `kind` holds a value outside the four enumerators.
  return {};
}

void debug_form(DebugFormatter& f, const DynTypeWrapper& wrapper) {
  DebugTuple t(f, "DynTypeWrapper");
  // A moved-from wrapper adds no value to the tuple instead of dereferencing null.
  if (const DynType* content = wrapper.get()) {
    t.value([&](DebugFormatter& g) {
      ReflectCRef r = content->reflect();
      r.info->format_debug(r.ptr, g);
    });
  }
  t.finish();
}

void debug_form(DebugFormatter& f, const DynTypeContainer& container) {
  DebugTuple(f, "DynTypeContainer")
      .value([&](DebugFormatter& g) { debug_value(g, container.value); })
      .finish();
}

void debug_form(DebugFormatter& f, const DynTypeError& error) { f.write(error.to_string()); }

// The wrapper's one field is the contained value itself, reflected as its own type.
class DynTypeWrapperInfo final : public ValueInfo<DynTypeWrapper> {
 public:
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    const DynType* content = self(p).get();
    // The callback runs once on either path; a moved-from wrapper passes it an empty span.
    if (!content) return f({});
    ReflectCRef r = content->reflect();
    // The entry lives on the stack, so the span is valid only until `f` returns; a callback that
    // needs the entry later must copy it.
    FieldEntry entry{&k_content_descriptor, r.ptr, r.info};
    f(std::span<const FieldEntry>(&entry, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    DynType* content = self(p).get();
    if (!content) return f({});
    ReflectRef r = content->reflect();
    FieldEntryMut entry{&k_content_descriptor, r.ptr, r.info};
    f(std::span<const FieldEntryMut>(&entry, 1));
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    const DynType* content = self(p).get();
    if (!content || name != k_content_descriptor.name) return f(std::nullopt);
    f(content->reflect());
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    DynType* content = self(p).get();
    if (!content || name != k_content_descriptor.name) return f(std::nullopt);
    f(content->reflect());
  }
};

// A specialization must be declared before any use that would instantiate the primary template, so
// this stays ahead of the TESMO_REFLECT lines.
template <>
struct InfoOf<DynTypeWrapper> {
  using type = DynTypeWrapperInfo;
};

}  // namespace tesmo

TESMO_REFLECT(tesmo::DynTypeWrapper)
TESMO_REFLECT(tesmo::DynTypeContainer)
TESMO_REFLECT(std::optional<tesmo::DynTypeWrapper>)

#include "core/visitor/visit.hpp"

namespace tesmo {

VisitResult DynTypeContainer::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // An empty optional and a moved-from wrapper both give nil. When reading, this is only a
  // starting value for the visit below.
  Uuid type_uuid = value && value->get() ? value->get()->type_uuid() : Uuid::nil();
  TESMO_TRY_VOID(tesmo::visit(type_uuid, "TypeUuid", visitor));
  if (!visitor.is_reading()) {
    // Only a held value writes "DynTypeData"; an empty container saves the nil UUID alone.
    if (value && value->get()) return value->get()->visit("DynTypeData", visitor);
    return {};
  }
  // Tested before the blackboard lookup, so data without a dynamic value loads even when no
  // constructors were provided.
  if (type_uuid.is_nil()) return {};
  auto constructors = visitor.blackboard_get<DynTypeConstructorContainer>();
  if (!constructors)
    return Err{VisitError::any(DynTypeError{DynTypeError::Kind::NoConstructorContainer}.to_string())};
  std::unique_ptr<DynType> fresh = constructors->try_create(type_uuid);
  if (!fresh)
    return Err{VisitError::any(DynTypeError{DynTypeError::Kind::NoConstructor, type_uuid}.to_string())};
  // Reads into the new object while `value` is still untouched: an error returns here, destroys
  // `fresh` and leaves the old content in place.
  TESMO_TRY_VOID(fresh->visit("DynTypeData", visitor));
  value = DynTypeWrapper(std::move(fresh));
  return {};
}

}  // namespace tesmo
