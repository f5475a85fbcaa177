// Reflection of resource handles and of what lies behind them.
//
// A Resource<T> lists its one field "untyped"; an UntypedResource its one field "0", the shared
// block. Every operation on the block takes the header lock for its own duration (callbacks run
// under it) and acts on the ResourceHeader: its uuid, kind and state, whose fields are those of
// the active state, down to the payload's own table. A walk that enters a handle therefore
// holds that header's lock while it is inside; walks that must stay out of resources (the
// prefab ones) pass UntypedResource's id among their ignored types, and collecting stops at
// the handle.
//
// Include this in the .cpp that instantiates a table (TESMO_REFLECT) or needs the debug forms;
// everything else includes resource/resource.hpp.
#pragma once

#include "core/reflect/reflect_impl.hpp"
#include "resource/resource.hpp"

TESMO_DESCRIBE_ENUM(tesmo::ResourceKind, "tesmo_resource::untyped::ResourceKind", "tesmo-resource",
                    {tesmo::ResourceKind::Embedded, "Embedded"},
                    {tesmo::ResourceKind::External, "External"})

namespace tesmo {

inline constexpr std::string_view k_untyped_resource_path = "tesmo_resource::untyped::UntypedResource";
inline constexpr std::string_view k_resource_header_path = "tesmo_resource::untyped::ResourceHeader";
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
template <>
struct TypePath<ResourceHeader> {
  static constexpr std::string_view value = k_resource_header_path;
};
// The block's own identity; it reports the header's type name, as it stands for the header.
template <>
struct TypePath<std::shared_ptr<ResourceBlock>> {
  static constexpr std::string_view value = RESOURCE_BLOCK_TYPE_NAME;
};
template <>
struct TypePath<ResourceState> {
  static constexpr std::string_view value = "tesmo_resource::state::ResourceState";
};
template <>
struct TypePath<LoadError> {
  static constexpr std::string_view value = "tesmo_resource::state::LoadError";
};
template <>
struct TypePath<WakersList> {
  static constexpr std::string_view value = "tesmo_resource::state::WakersList";
};
// The payload of an Ok state.
template <>
struct TypePath<std::unique_ptr<ResourceData>> {
  static constexpr std::string_view value = "tesmo_resource::state::ResourceDataWrapper";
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

// The tables of the header family live in resource_reflect.cpp.
class ResourceBlockInfo;
class ResourceHeaderInfo;
class ResourceStateInfo;
class ResourceKindInfo;
class LoadErrorInfo;
class WakersListInfo;
class ResourceDataWrapperInfo;
template <>
struct InfoOf<std::shared_ptr<ResourceBlock>> {
  using type = ResourceBlockInfo;
};
template <>
struct InfoOf<ResourceHeader> {
  using type = ResourceHeaderInfo;
};
template <>
struct InfoOf<ResourceState> {
  using type = ResourceStateInfo;
};
template <>
struct InfoOf<ResourceKind> {
  using type = ResourceKindInfo;
};
template <>
struct InfoOf<LoadError> {
  using type = LoadErrorInfo;
};
template <>
struct InfoOf<WakersList> {
  using type = WakersListInfo;
};
template <>
struct InfoOf<std::unique_ptr<ResourceData>> {
  using type = ResourceDataWrapperInfo;
};
TESMO_REFLECT_EXTERN(std::shared_ptr<ResourceBlock>)
TESMO_REFLECT_EXTERN(ResourceHeader)
TESMO_REFLECT_EXTERN(ResourceState)
TESMO_REFLECT_EXTERN(ResourceKind)
TESMO_REFLECT_EXTERN(LoadError)
TESMO_REFLECT_EXTERN(WakersList)
TESMO_REFLECT_EXTERN(std::unique_ptr<ResourceData>)

// One field "0": the shared block, reached without the lock (the block's table takes it).
class UntypedResourceInfo final : public ValueInfo<UntypedResource> {
  static std::shared_ptr<ResourceBlock>* block(const void* p) {
    return &static_cast<UntypedResource*>(const_cast<void*>(p))->block_;
  }

 public:
  UntypedResourceInfo() : ValueInfo<UntypedResource>(k_resource_assembly, k_untyped_resource_doc) {}

  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override;
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override;
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override;
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override;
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
  ResourceInfo() : ValueInfo<R>(k_resource_assembly, k_resource_doc) {
    // A data type with a description of its own must name itself the same way in both.
    if constexpr (HasTypePath<T>) static_assert(TypePath<T>::value == T::TYPE_NAME);
  }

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
