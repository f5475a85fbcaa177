/*
 * Resolves textual paths to mutable values inside a reflected value, and walks everything
 * reachable from one. Resolution peels one component at a time off the path and asks the current
 * value's table for a field, array item or map entry, recursing with the rest of the text. The
 * views exist only inside the callbacks that receive them, so the caller's function runs nested
 * within those callbacks. The walks treat a value as a variable, an array or a map, and look at
 * its fields only when it offers none of these views.
 */
#include "core/reflect/path.hpp"

#include "core/reflect/debug.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/plain_types.hpp"
#include "core/sstorage.hpp"

#include <string>

namespace tesmo {

// For "points[1].color" successive calls give Field "points" with rest "[1].color", Index "1" with
// rest ".color", then Field "color" with an empty rest.
PathComponent reflect_path_next_component(std::string_view path) {
  // Only one separator is dropped, so "..a" yields a field with an empty name and the rest "a".
  if (!path.empty() && path.front() == '.') path.remove_prefix(1);
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '.') return {PathComponent::Kind::Field, path.substr(0, i), path.substr(i + 1)};
    if (c == '[') {
      // The bracket stays in the rest, so the next call finds it at position 0 and reads an index.
      if (i > 0) return {PathComponent::Kind::Field, path.substr(0, i), path.substr(i)};
      // The first "]" ends the index whatever stands before it: "[a.b]" is the single index text
      // "a.b", which a map key may need.
      size_t close = path.find(']', 1);
      if (close == std::string_view::npos) return {PathComponent::Kind::UnclosedBracket, path, {}};
      return {PathComponent::Kind::Index, path.substr(1, close - 1), path.substr(close + 1)};
    }
  }
  return {PathComponent::Kind::Field, path, {}};
}

std::string debug_text(const PathError& error) {
  // Indexed by the numeric value of PathError::Kind, so the order here must follow that enum.
  static constexpr std::string_view names[] = {"UnclosedBrackets", "InvalidIndexSyntax",
                                               "UnknownField",     "NoItemForIndex",
                                               "InvalidDowncast",  "NotAnArray"};
  std::string_view name = names[static_cast<size_t>(error.kind)];
  switch (error.kind) {
    case PathError::Kind::InvalidDowncast:
    case PathError::Kind::NotAnArray:
      return std::string(name);
    default:
      return render_debug([&](DebugFormatter& f) {
        DebugRecord(f, name).field("s", [&](DebugFormatter& g) { debug_quoted(g, error.s); }).finish();
      });
  }
}

namespace {

// An optional "+" then one or more decimal digits, within 64 bits.
std::optional<uint64_t> parse_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps. With value 1844674407370955161 a last digit
    // 5 passes and gives UINT64_MAX, while 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

using PathCallback = FunctionRef<void(Result<ReflectRef, PathError>)>;

// Declared ahead because resolve, resolve_index and reached call one another.
void resolve(ReflectRef root, std::string_view path, PathCallback f);

// Ends the recursion once no text is left. A trailing dot leaves an empty rest too, so "a."
// reaches the same value as "a".
void reached(ReflectRef value, std::string_view rest, PathCallback f) {
  if (rest.empty()) {
    f(value);
  } else {
    resolve(value, rest, f);
  }
}

void resolve_index(ReflectRef root, std::string_view index, std::string_view rest, PathCallback f) {
  // Set as soon as an array view exists, even if the index then fails: f has been called by then,
  // and trying the map view would call it again.
  bool handled = false;
  root.info->as_array_mut(root.ptr, [&](ArrayAccess* array) {
    if (!array) return;
    handled = true;
    // Only arrays need a number; a map takes the index text as it stands.
    std::optional<uint64_t> at = parse_index(index);
    if (!at) {
      f(Err{PathError{PathError::Kind::InvalidIndexSyntax, index}});
      return;
    }
    std::optional<ReflectRef> item = array->item_mut(static_cast<size_t>(*at));
    if (!item) {
      f(Err{PathError{PathError::Kind::NoItemForIndex, index}});
      return;
    }
    reached(*item, rest, f);
  });
  if (handled) return;
  root.info->as_hash_map_mut(root.ptr, [&](HashMapAccess* map) {
    if (!map) {
      f(Err{PathError{PathError::Kind::NotAnArray, {}}});
      return;
    }
    // Maps keyed by text are found by the index text itself.
    const std::string key(index);
    bool found = false;
    map->get_mut(reflect_ref(key), [&](std::optional<ReflectRef> value) {
      if (!value) return;
      // Marks the key as present before going deeper. An error further down the path is reported
      // by that deeper call and must not start the second lookup or add a NoItemForIndex.
      found = true;
      reached(*value, rest, f);
    });
    if (!found) {
      // Maps keyed by interned strings: the second lookup interns the index text.
      const ImmutableString interned(index);
      map->get_mut(reflect_ref(interned), [&](std::optional<ReflectRef> value) {
        if (!value) return;
        found = true;
        reached(*value, rest, f);
      });
    }
    if (!found) f(Err{PathError{PathError::Kind::NoItemForIndex, index}});
  });
}

// An empty path given at the top is looked up as a field with an empty name; it does not yield the
// root.
void resolve(ReflectRef root, std::string_view path, PathCallback f) {
  PathComponent c = reflect_path_next_component(path);
  switch (c.kind) {
    case PathComponent::Kind::UnclosedBracket:
      f(Err{PathError{PathError::Kind::UnclosedBrackets, c.text}});
      return;
    case PathComponent::Kind::Field:
      root.info->field_mut(root.ptr, c.text, [&](std::optional<ReflectRef> field) {
        if (!field) {
          f(Err{PathError{PathError::Kind::UnknownField, c.text}});
        } else {
          reached(*field, c.rest, f);
        }
      });
      return;
    case PathComponent::Kind::Index:
      resolve_index(root, c.text, c.rest, f);
      return;
  }
}

}  // namespace

void reflect_resolve_path_mut(ReflectRef root, std::string_view path, PathCallback f) {
  resolve(root, path, f);
}

namespace {

// Whether the variables walk passes the value by, with everything inside it.
bool passed_by(TypeId id, std::span<const TypeId> ignored) {
  return k_plain_types.contains(id) || is_ignored_type(id, ignored);
}

// Views are asked for in the order the full walk asks; `on_variable`, when given, sees each
// inheritable variable through the view the walk takes anyway, and plain values are passed by.
// With PastPlain the caller has already passed by the ignored and plain values: each is tested
// before the call that would enter it.
template <bool PastPlain, class Visit, class OnVariable>
void walk_mut(ReflectRef value, const Visit& visit, const OnVariable& on_variable, std::span<const TypeId> ignored) {
  // The full walk tests each value on entry, the root included. The variables walk tests in enter
  // instead, which saves a call for each value passed by.
  if constexpr (!PastPlain) {
    if (is_ignored_type(value.info->type_id(), ignored)) return;
  }
  auto enter = [&](ReflectRef inner) {
    if constexpr (PastPlain) {
      if (passed_by(inner.info->type_id(), ignored)) return;
    }
    walk_mut<PastPlain>(inner, visit, on_variable, ignored);
  };
  // The value is visited before its views are asked for, so the walk descends into whatever the
  // visit left there.
  visit(value);
  bool done = false;
  value.info->as_inheritable_variable_mut(value.ptr, [&](VariableAccess* variable) {
    if (!variable) return;
    done = true;
    // Runs before inner_mut, so the walk enters the inner value as the callback left it.
    on_variable(*variable);
    enter(variable->inner_mut());
  });
  if (done) return;
  value.info->as_array_mut(value.ptr, [&](ArrayAccess* array) {
    if (!array) return;
    done = true;
    for (size_t i = 0, n = array->len(); i < n; ++i)
      if (std::optional<ReflectRef> item = array->item_mut(i)) enter(*item);
  });
  if (done) return;
  value.info->as_hash_map_mut(value.ptr, [&](HashMapAccess* map) {
    if (!map) return;
    done = true;
    // Only the map's values are entered; its keys are not visited, unlike in reflect_walk.
    for (size_t i = 0, n = map->len(); i < n; ++i)
      if (std::optional<ReflectRef> item = map->value_at_mut(i)) enter(*item);
  });
  if (done) return;
  value.info->fields_mut(value.ptr, [&](std::span<const FieldEntryMut> fields) {
    for (const FieldEntryMut& entry : fields) enter(entry.reflect());
  });
}

}  // namespace

bool is_plain_value_type(TypeId id) { return k_plain_types.contains(id); }

void reflect_walk_mut(ReflectRef value, FunctionRef<void(ReflectRef)> f,
                      std::span<const TypeId> ignored) {
  walk_mut<false>(value, f, [](VariableAccess&) {}, ignored);
}

void reflect_walk_variables_mut(ReflectRef value, FunctionRef<void(VariableAccess&)> f,
                                std::span<const TypeId> ignored) {
  // walk_mut<true> tests inner values only, so the root has to be tested here.
  if (passed_by(value.info->type_id(), ignored)) return;
  walk_mut<true>(value, [](ReflectRef) {}, f, ignored);
}

void reflect_walk(ReflectCRef value, FunctionRef<bool(ReflectCRef)> f) {
  // A false answer keeps the walk out of this value only; its siblings are still visited.
  if (!f(value)) return;
  bool done = false;
  value.info->as_array(value.ptr, [&](const ArrayAccess* array) {
    if (!array) return;
    done = true;
    for (size_t i = 0, n = array->len(); i < n; ++i)
      if (std::optional<ReflectCRef> item = array->item(i)) reflect_walk(*item, f);
  });
  if (done) return;
  value.info->as_inheritable_variable(value.ptr, [&](const VariableAccess* variable) {
    if (!variable) return;
    done = true;
    reflect_walk(variable->inner(), f);
  });
  if (done) return;
  value.info->as_hash_map(value.ptr, [&](const HashMapAccess* map) {
    if (!map) return;
    done = true;
    for (size_t i = 0, n = map->len(); i < n; ++i) {
      if (auto entry = map->entry_at(i)) {
        reflect_walk(entry->first, f);
        reflect_walk(entry->second, f);
      }
    }
  });
  if (done) return;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& entry : fields) reflect_walk(entry.reflect(), f);
  });
}

}  // namespace tesmo
