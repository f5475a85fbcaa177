// Reflection of resource handles. An UntypedResource lists no fields: its header sits behind the
// resource's lock, and walks must never enter another resource's data. A Resource<T> lists its one
// field "untyped". Include this in the .cpp that instantiates a table (TESMO_REFLECT) or needs the
// debug forms; everything else includes resource/resource.hpp.
#pragma once

#include "core/reflect/reflect_impl.hpp"
#include "resource/resource.hpp"

namespace tesmo {

inline constexpr std::string_view k_untyped_resource_path = "tesmo_resource::untyped::UntypedResource";
inline constexpr std::string_view k_resource_path_prefix = "tesmo_resource::Resource<";
inline constexpr std::string_view k_resource_assembly = "tesmo-resource";
extern const std::string_view k_untyped_resource_doc;
extern const std::string_view k_resource_doc;
extern const FieldDescriptor k_untyped_field_descriptor;

template <>
struct TypePath<UntypedResource> {
  static constexpr std::string_view value = k_untyped_resource_path;
};
template <TypedResourceData T>
struct TypePath<Resource<T>> {
  static constexpr std::string_view value =
      Join<k_resource_path_prefix, T::TYPE_NAME, k_path_close>::value;
};

// "UntypedResource(" the resource text ")". The resource text tries the header lock once and
// shows "locked" instead of waiting, so printing never dead-locks against a caller's own lock.
void debug_form(DebugFormatter& f, const UntypedResource& resource);

template <TypedResourceData T>
void debug_form(DebugFormatter& f, const Resource<T>& resource) {
  f.write("Resource<");
  f.write(T::TYPE_NAME);
  f.write(">(");
  f.write(resource.untyped().display_text());
  f.write(")");
}

class UntypedResourceInfo final : public ValueInfo<UntypedResource> {
 public:
  UntypedResourceInfo() : ValueInfo<UntypedResource>(k_resource_assembly, k_untyped_resource_doc) {}
};

template <>
struct InfoOf<UntypedResource> {
  using type = UntypedResourceInfo;
};
TESMO_REFLECT_EXTERN(UntypedResource)

template <TypedResourceData T>
class ResourceInfo final : public ValueInfo<Resource<T>> {
  using R = Resource<T>;
  static R& self(const void* p) { return *static_cast<R*>(const_cast<void*>(p)); }

 public:
  ResourceInfo() : ValueInfo<R>(k_resource_assembly, k_resource_doc) {}

  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    FieldEntry entry{&k_untyped_field_descriptor, &self(p).untyped(),
                     &reflect_info<UntypedResource>()};
    f(std::span<const FieldEntry>(&entry, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    FieldEntryMut entry{&k_untyped_field_descriptor, &self(p).untyped(),
                        &reflect_info<UntypedResource>()};
    f(std::span<const FieldEntryMut>(&entry, 1));
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (name != k_untyped_field_descriptor.name) return f(std::nullopt);
    f(ReflectCRef{&self(p).untyped(), &reflect_info<UntypedResource>()});
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (name != k_untyped_field_descriptor.name) return f(std::nullopt);
    f(ReflectRef{&self(p).untyped(), &reflect_info<UntypedResource>()});
  }
};

template <TypedResourceData T>
struct InfoOf<Resource<T>> {
  using type = ResourceInfo<T>;
};

}  // namespace tesmo
