// Typed resource handles: an UntypedResource with the data type checked at run time.
#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>

#include "core/fatal.hpp"
#include "core/fwd.hpp"
#include "resource/path.hpp"
#include "resource/untyped.hpp"

namespace tesmo {

template <TypedResourceData T>
class ResourceDataRef;

template <TypedResourceData T>
class Resource {
 public:
  // A new Embedded resource holding T's default value.
  Resource() : untyped_(UntypedResource::new_embedded(std::make_unique<T>())) {}
  // Stops the program when the handle is Ok with data of another type; a resource that is not
  // loaded yet is checked when it is read.
  explicit Resource(UntypedResource untyped) : untyped_(std::move(untyped)) {
    if (std::optional<Uuid> found = untyped_.type_uuid(); found && *found != Uuid(T::TYPE_UUID))
      fatal("Resource type mismatch. Expected: " + Uuid(T::TYPE_UUID).to_string() +
            ". Found: " + found->to_string());
  }
  // Wraps without the check: for callers that checked by other means.
  static Resource adopt(UntypedResource untyped) {
    return Resource(Unchecked{}, std::move(untyped));
  }

  const UntypedResource& untyped() const { return untyped_; }
  UntypedResource& untyped() { return untyped_; }
  ResourceDataRef<T> data_ref() const { return ResourceDataRef<T>(untyped_.lock()); }
  bool is_ok() const { return untyped_.is_ok(); }
  Uuid resource_uuid() const { return untyped_.resource_uuid(); }

  auto poll(Context& cx) const { return untyped_.poll(cx); }
  std::string display_text() const { return untyped_.display_text(); }
  std::string debug_text() const { return untyped_.debug_text(); }

  VisitResult visit(std::string_view name, Visitor& visitor) {
    return untyped_.visit_with_type_uuid(name, Uuid(T::TYPE_UUID), visitor);
  }

  bool operator==(const Resource& other) const { return untyped_ == other.untyped_; }

 private:
  struct Unchecked {};
  Resource(Unchecked, UntypedResource untyped) : untyped_(std::move(untyped)) {}
  UntypedResource untyped_;
};

// Holds the header lock; every access checks the state and the data's type.
template <TypedResourceData T>
class ResourceDataRef {
 public:
  explicit ResourceDataRef(HeaderGuard guard) : guard_(std::move(guard)) {}

  const T& get() const {
    const ResourceState& s = guard_->state;
    switch (s.index()) {
      case 0:
        fatal("Attempt to get reference to resource data while it is unloaded! Type " +
              std::string(T::TYPE_NAME));
      case 1:
        fatal("Attempt to get reference to resource data while it is loading! Type " +
              std::string(T::TYPE_NAME));
      case 2: {
        const auto& e = std::get<2>(s.variant());
        fatal("Attempt to get reference to resource data which failed to load! Type " +
              std::string(T::TYPE_NAME) + ". Path: " +
              (e.path.empty() ? std::string("Unknown") : path_quoted(e.path)) +
              ". Error: " + e.error.debug_text());
      }
      default: break;
    }
    ResourceData* d = s.data();
    if (typeid(*d) != typeid(T)) fatal("Type mismatch!");
    return static_cast<const T&>(*d);
  }

  T& get_mut() {
    const ResourceState& s = guard_->state;
    switch (s.index()) {
      case 0: fatal("Attempt to get reference to resource data while it is unloaded!");
      case 1: fatal("Attempt to get reference to resource data while it is loading!");
      case 2: fatal("Attempt to get reference to resource data which failed to load!");
      default: break;
    }
    ResourceData* d = s.data();
    if (typeid(*d) != typeid(T)) fatal("Type mismatch!");
    return static_cast<T&>(*d);
  }

  const T* operator->() const { return &get(); }
  const T& operator*() const { return get(); }
  const ResourceHeader& header() const { return *guard_; }

 private:
  HeaderGuard guard_;
};

// A resource handle saves and loads through the resource manager on the visitor's blackboard.
template <>
struct VisitNeedsContext<UntypedResource> : std::true_type {};
template <TypedResourceData T>
struct VisitNeedsContext<Resource<T>> : std::true_type {};

}  // namespace tesmo
