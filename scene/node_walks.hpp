// The two walks loading makes over every node, marking its variables modified and collecting the
// resources it uses, written out for the Base and its Transform from their descriptions. The
// reflection walks ask every value they pass for each of its views; a node is mostly its Base, so
// that was most of a scene's loading. Each written-out walk does exactly what the reflection walk
// does over the same value, in the same order. Private to scene/.
#pragma once

#include <span>
#include <tuple>
#include <utility>

#include "core/reflect/describe.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/path.hpp"
#include "resource/collect.hpp"
#include "scene/base.hpp"

namespace tesmo {

// mark_all_modified over a node: its Base through mark_base_modified, the rest of it through the
// reflection walk, which leaves the Base out. Every node kind reflects its one Base.
void mark_node_modified(NodeInterface& node, std::span<const TypeId> ignored);
// mark_all_modified over a Base: the change reports its listing for writing makes, then every
// variable it holds.
void mark_base_modified(Base& base, std::span<const TypeId> ignored);
void mark_transform_modified(Transform& transform, std::span<const TypeId> ignored);

// collect_used_resources over a Base or a Transform.
void collect_base_resources(const Base& base, ResourceSet& out);
void collect_transform_resources(const Transform& transform, ResourceSet& out);

namespace node_walks {

// Calls f with every reflected (not hidden) field of a described record, in the order its table
// lists them.
template <class T, class F>
void for_each_reflected_field(T& record, F&& f) {
  static constexpr auto fields = TypeMeta<std::remove_const_t<T>>::fields();
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if constexpr (!std::get<I>(fields).opts.hidden) f(record.*(std::get<I>(fields).member));
        }(),
        ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(fields)>>());
}

inline bool passed_by(TypeId id, std::span<const TypeId> ignored) {
  if (is_plain_value_type(id)) return true;
  for (const TypeId& i : ignored)
    if (i == id) return true;
  return false;
}

// What the variables walk does inside a value it has entered (the views the value's table hands
// out), and then a field of a record: entering it, unless it is passed by.
template <class U>
void mark_inside(InheritableVariable<U>& variable, std::span<const TypeId> ignored) {
  variable.mark_modified();
  mark_all_modified(reflect_ref(variable.get_value_mut_silent()), ignored);
}
inline void mark_inside(Transform& transform, std::span<const TypeId> ignored) {
  mark_transform_modified(transform, ignored);
}
// The tracked fields' table hands out the views of the value they hold.
template <class T>
void mark_inside(TrackedProperty<T>& property, std::span<const TypeId> ignored) {
  mark_inside(property.get_mut_silent(), ignored);
}
template <class M>
void mark_field(M& field, std::span<const TypeId> ignored) {
  if constexpr (requires { mark_inside(field, ignored); }) {
    if (!passed_by(type_id_of<M>(), ignored)) mark_inside(field, ignored);
  } else {
    mark_all_modified(reflect_ref(field), ignored);
  }
}

// The same for the resources walk, past a value that is neither plain nor a resource (which the
// walk would stop at). A variable of a plain value holds none.
template <class U>
void collect_inside(const InheritableVariable<U>& variable, ResourceSet& out) {
  if (!is_plain_value_type(type_id_of<U>())) collect_used_resources(reflect_ref(variable), out);
}
inline void collect_inside(const Transform& transform, ResourceSet& out) {
  collect_transform_resources(transform, out);
}
template <class T>
void collect_inside(const TrackedProperty<T>& property, ResourceSet& out) {
  collect_inside(property.get(), out);
}
template <class M>
void collect_field(const M& field, ResourceSet& out) {
  if constexpr (requires { collect_inside(field, out); }) {
    collect_inside(field, out);
  } else {
    collect_used_resources(reflect_ref(field), out);
  }
}

}  // namespace node_walks
}  // namespace tesmo
