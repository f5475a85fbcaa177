// What a finished task hands back: its id and a boxed value of any type.
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

#include "core/uuid.hpp"

namespace tesmo {

// An owned value of any type, taken out again by its type.
class TaskPayload {
 public:
  TaskPayload() = default;
  template <class T>
  static TaskPayload make(T value) {
    TaskPayload p;
    p.value_ = Box(new T(std::move(value)), [](void* v) { delete static_cast<T*>(v); });
    p.type_ = &typeid(T);
    return p;
  }

  bool empty() const { return !value_; }
  template <class T>
  bool is() const {
    return value_ && *type_ == typeid(T);
  }
  // The value when it is a T (the payload is then empty), else null and the payload unchanged.
  template <class T>
  std::unique_ptr<T> take() {
    if (!is<T>()) return nullptr;
    return std::unique_ptr<T>(static_cast<T*>(value_.release()));
  }

 private:
  using Box = std::unique_ptr<void, void (*)(void*)>;
  Box value_{nullptr, [](void*) {}};
  const std::type_info* type_ = nullptr;
};

struct TaskResult {
  Uuid id;
  TaskPayload payload;
};

}  // namespace tesmo
