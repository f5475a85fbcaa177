// The walks of node_walks.hpp written out from a description, for the .cpp files that describe
// the records they cover. Private to scene/.
#pragma once

#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "core/reflect/inheritance.hpp"
#include "core/reflect/path.hpp"
#include "core/reflect/plain_types.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "scene/base_meta.hpp"
#include "scene/node_walks.hpp"

namespace tesmo::node_walks {

// Calls f with every reflected (not hidden) field of a described record, in the order its table
// lists them.
template <class T, class F>
[[gnu::always_inline]] inline void for_each_reflected_field(T& record, F&& f) {
  static constexpr auto fields = TypeMeta<std::remove_const_t<T>>::fields();
  [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    (
        [&]() __attribute__((always_inline)) {
          if constexpr (!std::get<I>(fields).opts.hidden) f(record.*(std::get<I>(fields).member));
        }(),
        ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(fields)>>());
}

// Whether a walk can meet nothing inside a value of T (no inheritable variable when `variables`,
// no resource in any case), known from T's type: the tables made from a description, for numbers,
// text, the maths values, the standard containers, handles, variables and the wrappers the Base
// holds hand out only values of the types T is made of, and do nothing else. Each type looked
// into must have exactly the table its shape gives (a type can name a table of its own, as the
// Base and a resource do), which is checked on the tables themselves; anything else, and types
// nested deeper than a few levels, count as holding something.
template <class T, bool variables, int depth = 0>
bool holds_nothing();

namespace detail {
template <class Table, class T>
bool has_table() {
  return typeid(reflect_info<T>()) == typeid(Table);
}
template <class T>
struct HandleTarget;
template <class T>
struct HandleTarget<Handle<T>> {
  using type = T;
};
template <class T>
struct IsTransparent : std::false_type {};
template <class T>
struct IsTransparent<TrackedProperty<T>> : std::true_type {};
template <class T>
struct IsTransparent<Cell<T>> : std::true_type {};
template <class T>
struct IsVariantOf : std::false_type {};
template <class... A>
struct IsVariantOf<std::variant<A...>> : std::true_type {};
template <class T>
struct Alternatives;
template <class... A>
struct Alternatives<std::variant<A...>> {
  template <bool variables, int depth>
  static bool hold_nothing() {
    return (holds_nothing<A, variables, depth>() && ...);
  }
};
}  // namespace detail

template <class T, bool variables, int depth>
bool holds_nothing() {
  constexpr int next = depth + 1;
  if constexpr (depth > 6) {
    return false;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, ImmutableString>) {
    return detail::has_table<LeafInfo<T>, T>();
  } else if constexpr (std::is_same_v<T, Uuid> || IsQuaternion<T>::value) {
    return detail::has_table<OpaqueInfo<T>, T>();
  } else if constexpr (DescribedEnum<T>) {
    return detail::has_table<EnumInfo<T>, T>();
  } else if constexpr (MathShape<T>::value) {
    return detail::has_table<MathInfo<T>, T>() && holds_nothing<StorageOf<T>, variables, next>();
  } else if constexpr (IsMatrixStorage<T>::value) {
    return detail::has_table<StorageInfo<T>, T>() && holds_nothing<decltype(T::columns), variables, next>();
  } else if constexpr (IsHandle<T>::value) {
    return detail::has_table<HandleInfo<typename detail::HandleTarget<T>::type>, T>();
  } else if constexpr (IsOptional<T>::value) {
    return detail::has_table<OptionalInfo<typename T::value_type>, T>() &&
           holds_nothing<typename T::value_type, variables, next>();
  } else if constexpr (IsVector<T>::value) {
    return detail::has_table<ListInfo<T>, T>() && holds_nothing<typename T::value_type, variables, next>();
  } else if constexpr (IsStdArray<T>::value) {
    return detail::has_table<ArrayInfo<T>, T>() && holds_nothing<typename T::value_type, variables, next>();
  } else if constexpr (IsMap<T>::value) {
    // The resources walk enters the keys too.
    return detail::has_table<MapInfo<T>, T>() && holds_nothing<typename T::key_type, variables, next>() &&
           holds_nothing<typename T::mapped_type, variables, next>();
  } else if constexpr (IsVariable<T>::value) {
    return !variables && detail::has_table<VariableInfo<typename T::ValueType>, T>() &&
           holds_nothing<typename T::ValueType, variables, next>();
  } else if constexpr (detail::IsTransparent<T>::value) {
    return detail::has_table<TransparentInfo<T>, T>() &&
           holds_nothing<typename TransparentWrapper<T>::Inner, variables, next>();
  } else if constexpr (DescribedVariant<T> && detail::IsVariantOf<T>::value) {
    return detail::has_table<VariantInfo<T>, T>() &&
           detail::Alternatives<T>::template hold_nothing<variables, next>();
  } else if constexpr (Described<T>) {
    if (!detail::has_table<RecordInfo<T>, T>()) return false;
    static constexpr auto fields = TypeMeta<T>::fields();
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        if constexpr (std::get<I>(fields).opts.hidden) {
          return true;
        } else {
          return holds_nothing<typename std::tuple_element_t<I, decltype(fields)>::Member, variables, next>();
        }
      }() && ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(fields)>>());
  } else {
    return false;
  }
}

// The answer for T, worked out on first use.
template <class T, bool variables>
[[gnu::always_inline]] inline bool known_to_hold_nothing() {
  static const bool nothing = holds_nothing<T, variables>();
  return nothing;
}

// Whether the walks over a node of kind K can meet nothing outside its Base (which they pass by,
// or hand to the Base's own walk): K has the table its description gives, and every other field
// it reflects holds neither an inheritable variable nor a resource.
template <class K>
bool holds_nothing_past_base() {
  if (!detail::has_table<RecordInfo<K>, K>()) return false;
  static constexpr auto fields = TypeMeta<K>::fields();
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      using Member = typename std::tuple_element_t<I, decltype(fields)>::Member;
      if constexpr (std::get<I>(fields).opts.hidden || std::is_same_v<Member, Base>) {
        return true;
      } else {
        return holds_nothing<Member, true>() && holds_nothing<Member, false>();
      }
    }() && ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(fields)>>());
}
template <class K>
bool known_to_hold_nothing_past_base() {
  static const bool nothing = holds_nothing_past_base<K>();
  return nothing;
}

// Whether the walks would find nothing in this value, an empty list or an absent optional, even
// though its type could hold something: the tables made for those shapes then show no view.
template <class M>
[[gnu::always_inline]] inline bool shows_nothing_now(const M& value) {
  if constexpr (IsVector<M>::value) {
    static const bool standard = detail::has_table<ListInfo<M>, M>();
    return value.empty() && standard;
  } else if constexpr (IsOptional<M>::value) {
    static const bool standard = detail::has_table<OptionalInfo<typename M::value_type>, M>();
    return !value.has_value() && standard;
  } else {
    return false;
  }
}

// The steps of the written-out walks are inlined into the walk of each record: called, each paid
// more for its call than for its work.

// What the variables walk does inside a value it has entered (the views the value's table hands
// out), and then a field of a record: entering it, unless it is passed by.
template <class U>
[[gnu::always_inline]] inline void mark_inside(InheritableVariable<U>& variable, std::span<const TypeId> ignored) {
  variable.mark_modified();
  if (!known_to_hold_nothing<U, true>()) mark_all_modified(reflect_ref(variable.get_value_mut_silent()), ignored);
}
inline void mark_inside(Transform& transform, std::span<const TypeId> ignored) {
  mark_transform_modified(transform, ignored);
}
// The tracked fields' table hands out the views of the value they hold.
template <class T>
[[gnu::always_inline]] inline void mark_inside(TrackedProperty<T>& property, std::span<const TypeId> ignored) {
  mark_inside(property.get_mut_silent(), ignored);
}
template <class M>
[[gnu::always_inline]] inline void mark_field(M& field, std::span<const TypeId> ignored) {
  if constexpr (requires { mark_inside(field, ignored); }) {
    if (!variables_walk_passes_by<M>(ignored)) mark_inside(field, ignored);
  } else {
    if (!known_to_hold_nothing<M, true>() && !shows_nothing_now(field))
      mark_all_modified(reflect_ref(field), ignored);
  }
}

// The same for the resources walk, past a value that is neither plain nor a resource (which the
// walk would stop at).
template <class U>
[[gnu::always_inline]] inline void collect_inside(const InheritableVariable<U>& variable, ResourceSet& out) {
  if (!known_to_hold_nothing<U, false>()) collect_used_resources(reflect_ref(variable), out);
}
inline void collect_inside(const Transform& transform, ResourceSet& out) {
  collect_transform_resources(transform, out);
}
template <class T>
[[gnu::always_inline]] inline void collect_inside(const TrackedProperty<T>& property, ResourceSet& out) {
  collect_inside(property.get(), out);
}
template <class M>
[[gnu::always_inline]] inline void collect_field(const M& field, ResourceSet& out) {
  if constexpr (requires { collect_inside(field, out); }) {
    collect_inside(field, out);
  } else {
    if (!known_to_hold_nothing<M, false>() && !shows_nothing_now(field))
      collect_used_resources(reflect_ref(field), out);
  }
}

}  // namespace tesmo::node_walks
