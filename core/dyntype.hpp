// Values of types the engine does not know, registered at run time under a type UUID: a record
// can carry one (the scene graph's user data) and save and load it by that UUID.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/reflect/reflect.hpp"
#include "core/uuid.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;

// The interface a dynamic type implements; DynTypeOf<T> supplies it for a reflected T.
class DynType {
 public:
  virtual ~DynType() = default;
  virtual Uuid type_uuid() const = 0;
  virtual std::unique_ptr<DynType> clone_dyn() const = 0;
  // The value as a reflected value of its own type (its debug text comes from there too).
  virtual ReflectRef reflect() = 0;
  virtual ReflectCRef reflect() const = 0;
  // Saves or loads the value as the region `name`.
  virtual VisitResult visit(std::string_view name, Visitor& visitor) = 0;
};

template <class Derived>
class DynTypeOf : public DynType {
 public:
  std::unique_ptr<DynType> clone_dyn() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  ReflectRef reflect() override { return reflect_ref(static_cast<Derived&>(*this)); }
  ReflectCRef reflect() const override { return reflect_ref(static_cast<const Derived&>(*this)); }
};

// The exclusive owner of one dynamic value; copies clone the value.
class DynTypeWrapper {
 public:
  explicit DynTypeWrapper(std::unique_ptr<DynType> content) : content_(std::move(content)) {}
  DynTypeWrapper(const DynTypeWrapper& other)
      : content_(other.content_ ? other.content_->clone_dyn() : nullptr) {}
  DynTypeWrapper(DynTypeWrapper&&) noexcept = default;
  DynTypeWrapper& operator=(const DynTypeWrapper& other) {
    if (this != &other) content_ = other.content_ ? other.content_->clone_dyn() : nullptr;
    return *this;
  }
  DynTypeWrapper& operator=(DynTypeWrapper&&) noexcept = default;

  // Null only after being moved from.
  DynType* get() { return content_.get(); }
  const DynType* get() const { return content_.get(); }

 private:
  std::unique_ptr<DynType> content_;
};

struct DynTypeContainer {
  std::optional<DynTypeWrapper> value;

  // "TypeUuid" (nil when empty), then the value's own visit as "DynTypeData". Reading makes the
  // value through the DynTypeConstructorContainer on the visitor's blackboard; a failed read
  // keeps the old content, and a nil UUID leaves the container as it was.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

struct DynTypeError {
  enum class Kind : uint8_t { ContainerEmpty, NoConstructorContainer, NoConstructor, TypeDiffers };
  Kind kind = Kind::ContainerEmpty;
  Uuid type_uuid{};                 // NoConstructor
  std::string_view actual_type{};   // TypeDiffers
  std::string_view expected_type{}; // TypeDiffers

  std::string to_string() const;  // the display text, which is also the debug text
};

}  // namespace tesmo
