// The interface of a loaded resource payload. A payload lives boxed in the Ok state of a
// resource; loaders make them on worker threads, so a payload must be movable between threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/uuid.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;

class ResourceData {
 public:
  virtual ~ResourceData() = default;

  virtual std::string debug_text() const = 0;
  virtual VisitResult visit(std::string_view name, Visitor& visitor) = 0;
  // The fixed uuid of the payload's data type.
  virtual Uuid type_uuid() const = 0;
  virtual Result<void, std::string> save(std::string_view path) {
    (void)path;
    return Err{std::string("Saving is not supported!")};
  }
  virtual bool can_be_saved() const { return false; }
  // A boxed copy, or null for a type that cannot be copied.
  virtual std::unique_ptr<ResourceData> try_clone_box() const = 0;
  // The payload through its own reflection table (`return reflect_ref(*this);` in a type with
  // one). Tools reach it through a resource's state; a type without a table shows no fields.
  virtual std::optional<ReflectRef> as_reflect() { return std::nullopt; }
};

// A data type usable through typed handles: a fixed TYPE_UUID and a full TYPE_NAME.
template <class T>
concept TypedResourceData = std::derived_from<T, ResourceData> && requires {
  { T::TYPE_UUID } -> std::convertible_to<Uuid>;
  { T::TYPE_NAME } -> std::convertible_to<std::string_view>;
};

}  // namespace tesmo
