// TypeId: the identity of a concrete type, one 128-bit value per type. It is computed from the
// type's reflected path, so it is the same in every shared library and every run; compare it as
// a whole (never by address of anything).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>  // std::hash, without all of <functional>

namespace tesmo {

struct TypeId {
  uint64_t hi = 0;
  uint64_t lo = 0;

  friend constexpr bool operator==(const TypeId&, const TypeId&) = default;
  friend constexpr auto operator<=>(const TypeId&, const TypeId&) = default;
};

// The id of a type comes from TypeIdOf<T>::value. Reflection specialises it for described types;
// code that needs an id for a type reflection does not know (tests) specialises it by hand.
template <class T>
struct TypeIdOf;

template <class T>
constexpr TypeId type_id_of() {
  return TypeIdOf<T>::value;
}

}  // namespace tesmo

template <>
struct std::hash<tesmo::TypeId> {
  size_t operator()(const tesmo::TypeId& id) const noexcept {
    // Both halves already come out of a hash; folding them is enough.
    return static_cast<size_t>(id.hi ^ (id.lo * 0x9e3779b97f4a7c15ULL));
  }
};
