// InheritableVariable<T>: a property value with flags that record whether it was changed on
// this object (MODIFIED: prefab inheritance then leaves it alone) and whether mirrors of it must
// be refreshed (NEED_SYNC). Changes through reflection set both flags; see
// core/reflect/inheritance.hpp for the walks and inheritance over whole objects.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tesmo {

enum class VariableFlags : uint8_t {
  NONE = 0,
  MODIFIED = 1,
  NEED_SYNC = 2,
};

constexpr VariableFlags operator|(VariableFlags a, VariableFlags b) {
  return static_cast<VariableFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr VariableFlags operator&(VariableFlags a, VariableFlags b) {
  return static_cast<VariableFlags>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr VariableFlags operator~(VariableFlags a) {
  return static_cast<VariableFlags>(~static_cast<uint8_t>(a));
}
constexpr bool contains(VariableFlags set, VariableFlags flag) {
  return (set & flag) == flag;
}

// "NONE", or "MOD", "SYNC" joined by "|"; bits without a name add one nameless item.
std::string variable_flags_text(VariableFlags flags);

template <class T>
class InheritableVariable {
 public:
  using ValueType = T;

  InheritableVariable() = default;
  // A fresh variable follows its parent.
  explicit InheritableVariable(T value) : value_(std::move(value)) {}
  // A variable that starts out changed on this object.
  static InheritableVariable new_modified(T value) {
    InheritableVariable v(std::move(value));
    v.flags_ = VariableFlags::MODIFIED;
    return v;
  }

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  // Replaces the value and marks it changed; gives the previous value.
  T set_value_and_mark_modified(T value) {
    mark_modified();
    return std::exchange(value_, std::move(value));
  }
  // Replaces the value without touching the flags (loading, inheritance).
  T set_value_silent(T value) { return std::exchange(value_, std::move(value)); }
  // Mutable access that counts as a change.
  T& get_value_mut_and_mark_modified() {
    mark_modified();
    return value_;
  }
  // Mutable access that does not (for code that only mirrors the value).
  T& get_value_mut_silent() { return value_; }

  VariableFlags flags() const { return flags_; }
  void set_flags(VariableFlags flags) { flags_ = flags; }
  bool is_modified() const { return contains(flags_, VariableFlags::MODIFIED); }
  void mark_modified() { flags_ = flags_ | VariableFlags::MODIFIED | VariableFlags::NEED_SYNC; }
  void clear_modified() { flags_ = flags_ & ~VariableFlags::MODIFIED; }
  bool need_sync() const { return contains(flags_, VariableFlags::NEED_SYNC); }
  void clear_need_sync() { flags_ = flags_ & ~VariableFlags::NEED_SYNC; }

 private:
  T value_{};
  VariableFlags flags_ = VariableFlags::NONE;
};

}  // namespace tesmo
