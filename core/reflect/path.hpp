// Reflection paths ("points[1].color") and the walk over everything reachable from a value.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "core/reflect/reflect.hpp"

namespace tesmo {

struct PathComponent {
  enum class Kind : uint8_t { Field, Index, UnclosedBracket };
  Kind kind;
  std::string_view text;  // field name, index text, or the rest from the unmatched "["
  std::string_view rest;
};

// Splits off the first component; pure, allocates nothing.
PathComponent reflect_path_next_component(std::string_view path);

struct PathError {
  enum class Kind : uint8_t {
    UnclosedBrackets,
    InvalidIndexSyntax,
    UnknownField,
    NoItemForIndex,
    InvalidDowncast,
    NotAnArray,
  };
  Kind kind;
  std::string_view s;  // a slice of the path, for the kinds that carry one

  bool operator==(const PathError&) const = default;
};
// `UnknownField { s: "x" }` or the bare variant name.
std::string debug_text(const PathError& error);

// Follows path from root; calls f exactly once with the value reached or the error. The error
// texts are slices of path, which must outlive the call.
void reflect_resolve_path_mut(ReflectRef root, std::string_view path,
                              FunctionRef<void(Result<ReflectRef, PathError>)> f);

// Applies f to root and every value reachable from it, depth first, skipping (with everything
// inside) values whose type id is in ignored.
void reflect_walk_mut(ReflectRef root, FunctionRef<void(ReflectRef)> f,
                      std::span<const TypeId> ignored = {});

// Applies f to every inheritable variable reachable from root, in the order of reflect_walk_mut,
// skipping (with everything inside) values whose type id is in ignored. Plain values (see
// is_plain_value_type) hold no variable and are passed by: they are most of what a full walk
// goes through.
void reflect_walk_variables_mut(ReflectRef root, FunctionRef<void(VariableAccess&)> f,
                                std::span<const TypeId> ignored = {});

// Types whose values hold no view and nothing that has one: numbers, text, ids, the maths
// library's vectors, matrices and rotations with the records and arrays that show their
// components, and lists of numbers, vectors or matrices.
bool is_plain_value_type(TypeId id);

// Read-only walk: applies f to value and, while f returns true, to everything inside it, depth
// first. A value with a view is entered through that view only: the inner value of an
// inheritable variable, array items by index, map entries in the map's order (key, then value);
// any other value through its fields in field order.
void reflect_walk(ReflectCRef value, FunctionRef<bool(ReflectCRef)> f);

}  // namespace tesmo
