// Type paths of the standard types reflection knows. Separate from type_path.hpp because it
// pulls in the standard containers.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/hash.hpp"
#include "core/reflect/type_path.hpp"
#include "core/sstorage.hpp"
#include "core/uuid.hpp"

namespace tesmo {

// Join takes its pieces as template arguments, and a std::string_view can be one only by reference
// to an object with static storage. Each piece therefore needs a named constant; a bare literal
// would not compile in its place.
inline constexpr std::string_view k_vector_path_prefix = "std::vector<";
inline constexpr std::string_view k_optional_path_prefix = "std::optional<";
inline constexpr std::string_view k_unordered_map_path_prefix = "std::unordered_map<";
inline constexpr std::string_view k_map_path_prefix = "std::map<";
inline constexpr std::string_view k_array_path_open = "[";
inline constexpr std::string_view k_array_path_sep = "; ";
inline constexpr std::string_view k_array_path_close = "]";

// The empty record.
template <>
struct TypePath<std::monostate> {
  static constexpr std::string_view value = "()";
};
template <>
struct TypePath<FxHasher> {
  static constexpr std::string_view value = "tesmo_core::hash::FxHasher";
};
template <>
struct TypePath<std::string> {
  static constexpr std::string_view value = "std::string";
};
template <>
struct TypePath<std::filesystem::path> {
  static constexpr std::string_view value = "std::filesystem::path";
};
template <>
struct TypePath<ImmutableString> {
  // Paths are text set by hand, not derived from the C++ name, so renaming or moving the C++ type
  // leaves its path as it is.
  static constexpr std::string_view value = "tesmo_core::sstorage::ImmutableString";
};
template <>
struct TypePath<Uuid> {
  static constexpr std::string_view value = "tesmo_core::uuid::Uuid";
};
// The constraint lets a vector have a path only if its element has one, so nested containers
// resolve from the innermost type outward. Written with T alone, this matches just the default
// allocator.
template <HasTypePath T>
struct TypePath<std::vector<T>> {
  static constexpr std::string_view value =
      Join<k_vector_path_prefix, TypePath<T>::value, k_path_close>::value;
};
template <HasTypePath T>
struct TypePath<std::optional<T>> {
  static constexpr std::string_view value =
      Join<k_optional_path_prefix, TypePath<T>::value, k_path_close>::value;
};
// The length is part of the path, so arrays of different sizes get different paths:
// std::array<std::string, 3> gives "[std::string; 3]".
template <HasTypePath T, size_t N>
struct TypePath<std::array<T, N>> {
  static constexpr std::string_view value =
      Join<k_array_path_open, TypePath<T>::value, k_array_path_sep, DecimalText<N>::value,
           k_array_path_close>::value;
};
// Matches the default hasher only. It is more specialized than the form with H below, so it wins
// wherever both would match, and the default hasher does not show up in the path.
template <HasTypePath K, HasTypePath V>
struct TypePath<std::unordered_map<K, V>> {
  static constexpr std::string_view value =
      Join<k_unordered_map_path_prefix, TypePath<K>::value, k_path_comma, TypePath<V>::value,
           k_path_close>::value;
};
// A map with a hasher of its own names it as the third type argument.
template <HasTypePath K, HasTypePath V, HasTypePath H>
struct TypePath<std::unordered_map<K, V, H>> {
  static constexpr std::string_view value =
      Join<k_unordered_map_path_prefix, TypePath<K>::value, k_path_comma, TypePath<V>::value,
           k_path_comma, TypePath<H>::value, k_path_close>::value;
};
// Only maps with the default std::less order match; one with its own comparator gets no path from
// here.
template <HasTypePath K, HasTypePath V>
struct TypePath<std::map<K, V>> {
  static constexpr std::string_view value = Join<k_map_path_prefix, TypePath<K>::value,
                                                 k_path_comma, TypePath<V>::value,
                                                 k_path_close>::value;
};

}  // namespace tesmo
