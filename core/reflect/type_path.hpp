// Type paths and the type ids hashed from them.
//
// Every reflected type has one path text ("tesmo_core::color::Color", "f32",
// "tesmo_core::variable::InheritableVariable<f32>"), fixed at compile time, and its TypeId is the
// 128-bit FNV-1a hash of that text. Because the id depends only on the text, it is the same in
// every translation unit, shared library and run. Generic paths are composed from the paths of
// their arguments with Join, so a wrapper and what it wraps never share a path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/machine_word.hpp"
#include "core/reflect/describe.hpp"
#include "core/type_id.hpp"

namespace tesmo {

constexpr TypeId type_id_from_path(std::string_view path) {
  using u128 = unsigned __int128;
  constexpr u128 offset = (u128{0x6c62272e07bb0142ULL} << 64) | 0x62b821756295c58dULL;
  constexpr u128 prime = (u128{0x0000000001000000ULL} << 64) | 0x000000000000013BULL;
  u128 h = offset;
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= prime;
  }
  return TypeId{static_cast<uint64_t>(h >> 64), static_cast<uint64_t>(h)};
}

// The bare name of a type: the last path segment without generic arguments
// ("tesmo_animation::machine::Event<tesmo_core::pool::handle::Handle<...>>" -> "Event"). A
// record prints under it and messages name a type by it.
constexpr std::string_view short_type_name(std::string_view path) {
  path = path.substr(0, path.find('<'));
  size_t colon = path.rfind("::");
  return colon == std::string_view::npos ? path : path.substr(colon + 2);
}

// The texts one after the other, N characters and a terminating zero.
template <size_t N>
constexpr std::array<char, N + 1> joined_texts(std::initializer_list<std::string_view> parts) {
  std::array<char, N + 1> out{};
  size_t at = 0;
  for (std::string_view part : parts)
    for (char c : part) out[at++] = c;
  return out;
}

// Joins constant texts at compile time; `value` is a string_view into static storage. One loop
// for every join of a length, not a function made for each join and part.
template <const std::string_view&... Parts>
struct Join {
  static constexpr auto storage = joined_texts<(Parts.size() + ... + 0)>({Parts...});
  static constexpr std::string_view value{storage.data(), storage.size() - 1};
};

// The decimal digits of N as a constant text.
template <size_t N>
struct DecimalText {
  static constexpr auto storage = [] {
    constexpr size_t len = [] {
      size_t l = 1;
      for (size_t v = N; v >= 10; v /= 10) ++l;
      return l;
    }();
    std::array<char, len + 1> out{};
    size_t v = N;
    for (size_t i = len; i-- > 0; v /= 10) out[i] = static_cast<char>('0' + v % 10);
    return out;
  }();
  static constexpr std::string_view value{storage.data(), storage.size() - 1};
};

// TypePath<T>::value is T's path. Described types and enums take theirs from their description;
// generic wrappers specialise it beside their reflection.
template <class T>
struct TypePath;

template <class T>
concept HasTypePath = requires {
  { TypePath<T>::value } -> std::convertible_to<std::string_view>;
};

template <Described T>
struct TypePath<T> {
  static constexpr std::string_view value = TypeMeta<T>::type_path;
};
template <DescribedEnum T>
struct TypePath<T> {
  static constexpr std::string_view value = EnumMeta<T>::type_path;
};

template <DescribedVariant T>
struct TypePath<T> {
  static constexpr std::string_view value = VariantMeta<T>::type_path;
};

#define TESMO_PLAIN_TYPE_PATH(T, TEXT)                \
  template <>                                         \
  struct TypePath<T> {                                \
    static constexpr std::string_view value = TEXT;   \
  };
TESMO_PLAIN_TYPE_PATH(float, "f32")
TESMO_PLAIN_TYPE_PATH(double, "f64")
TESMO_PLAIN_TYPE_PATH(int8_t, "i8")
TESMO_PLAIN_TYPE_PATH(int16_t, "i16")
TESMO_PLAIN_TYPE_PATH(int32_t, "i32")
TESMO_PLAIN_TYPE_PATH(int64_t, "i64")
TESMO_PLAIN_TYPE_PATH(uint8_t, "u8")
TESMO_PLAIN_TYPE_PATH(uint16_t, "u16")
TESMO_PLAIN_TYPE_PATH(uint32_t, "u32")
TESMO_PLAIN_TYPE_PATH(uint64_t, "u64")
TESMO_PLAIN_TYPE_PATH(bool, "bool")
TESMO_PLAIN_TYPE_PATH(char32_t, "char")
// size_t is uint64_t here, so the machine-word integers are types of their own
// (core/machine_word.hpp); a plain size_t reflects as u64.
TESMO_PLAIN_TYPE_PATH(Usize, "usize")
TESMO_PLAIN_TYPE_PATH(Isize, "isize")
#undef TESMO_PLAIN_TYPE_PATH

template <class T>
class InheritableVariable;
inline constexpr std::string_view k_variable_path_prefix = "tesmo_core::variable::InheritableVariable<";
inline constexpr std::string_view k_path_close = ">";
inline constexpr std::string_view k_path_comma = ", ";
template <HasTypePath T>
struct TypePath<InheritableVariable<T>> {
  static constexpr std::string_view value =
      Join<k_variable_path_prefix, TypePath<T>::value, k_path_close>::value;
};

template <HasTypePath T>
struct TypeIdOf<T> {
  static constexpr TypeId value = type_id_from_path(TypePath<T>::value);
};

}  // namespace tesmo
