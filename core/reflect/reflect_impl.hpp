// The generic tables behind reflect_info<T>(): include this only in the .cpp files that
// instantiate tables (TESMO_REFLECT) or use them in bulk. Everything else includes
// core/reflect/reflect.hpp.
//
// Kinds of T and what their tables expose:
//   described record     fields of its description (hidden ones left out), by name
//   described enum       no fields, no names; debug text is the variant name
//   numbers, bool, char, std::string, std::filesystem::path   the one name "self"
//   std::array<T, N>     "self"; an array view of N
//   std::vector<T>       no names; array and list views
//   std::map, std::unordered_map   "self"; a map view
//   std::optional<T>     "Some@0" while it holds a value
//   InheritableVariable<T>   forwards to T, marks itself on every mutable access
//   Uuid                 no names
#pragma once

#include <array>
#include <concepts>
#include <deque>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>


#include "core/fatal.hpp"
#include "core/fwd.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/handle_reflect.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/math_paths.hpp"
#include "core/reflect/reflect.hpp"
#include "core/reflect/std_paths.hpp"
#include "core/reflect/visit_hook.hpp"
#include "core/variable.hpp"
#include "core/variable_visit.hpp"
#include "core/visitor/visit.hpp"

// The handle of the object (program or shared library) the code using it is linked into.
// Declared as the compiler declares it itself (C++ linkage; a global variable's name is not
// mangled), so a unit where the compiler already did is not in conflict.
extern void* __dso_handle __attribute__((__visibility__("hidden")));

namespace tesmo {

// ---- Shape traits.
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsStdArray : std::false_type {};
template <class T, size_t N> struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V> struct IsMap<std::map<K, V>> : std::true_type {};
template <class K, class V, class H> struct IsMap<std::unordered_map<K, V, H>> : std::true_type {};
template <class T> struct IsVariable : std::false_type {};
template <class T> struct IsVariable<InheritableVariable<T>> : std::true_type {};
template <class T> struct IsHandle : std::false_type {};
template <class T> struct IsHandle<Handle<T>> : std::true_type {};
template <class T> struct IsPool : std::false_type {};
template <class T, class P> struct IsPool<Pool<T, P>> : std::true_type {};

// Shapes the maths reflection (core/reflect/math_reflect.hpp) fills in.
template <class T> struct MathShape : std::false_type {};
template <class T> struct IsQuaternion : std::false_type {};
template <class T> struct IsMatrixStorage : std::false_type {};
template <class T> struct MathDebug;

// ---- Debug text of any value of a known type.
template <class T>
void debug_value(DebugFormatter& f, const T& v);

// The debug text of a T behind a pointer: the one printer of each type that records, lists and
// optionals print their parts with, so a record's text is a walk over constant data, not a
// function made for each of its fields.
template <class T>
void debug_erased(DebugFormatter& f, const void* value) {
  debug_value(f, *static_cast<const T*>(value));
}

namespace detail {
template <Described T>
constexpr bool record_tuple_form() {
  constexpr auto fields = TypeMeta<T>::fields();
  if constexpr (std::tuple_size_v<decltype(fields)> == 0) {
    return false;
  } else {
    // Records with unnamed fields describe them by position: .name = "0", "1", ...
    const auto& first = std::get<0>(fields);
    return (first.opts.name.empty() ? first.name : first.opts.name) == "0";
  }
}

// The address of the field at `I` of a T: shared by the record's table and its debug text.
template <Described T, size_t I>
void* field_address(void* record) {
  constexpr auto member = std::get<I>(described_fields<T>).member;
  return &(static_cast<T*>(record)->*member);
}

template <Described T, size_t... I>
constexpr auto debug_field_sources_of(std::index_sequence<I...>) {
  return std::array<DebugFieldSource, sizeof...(I)>{DebugFieldSource{
      std::get<I>(described_fields<T>).opts.name.empty() ? std::get<I>(described_fields<T>).name
                                                         : std::get<I>(described_fields<T>).opts.name,
      &field_address<T, I>,
      &debug_erased<typename std::tuple_element_t<I, std::remove_const_t<decltype(described_fields<T>)>>::Member>,
      std::get<I>(described_fields<T>).opts.skip_debug}...};
}
template <Described T>
inline constexpr auto debug_field_sources = debug_field_sources_of<T>(
    std::make_index_sequence<std::tuple_size_v<std::remove_const_t<decltype(described_fields<T>)>>>());
}  // namespace detail

template <Described T>
void debug_record(DebugFormatter& f, const T& v,
                  std::string_view name = short_type_name(TypeMeta<T>::type_path)) {
  debug_fields(f, &v, name, detail::debug_field_sources<T>, detail::record_tuple_form<T>());
}

template <class T>
void debug_value(DebugFormatter& f, const T& v) {
  if constexpr (requires { debug_form(f, v); }) {
    debug_form(f, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    debug_bool(f, v);
  } else if constexpr (std::is_same_v<T, char32_t>) {
    debug_char(f, v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    debug_signed(f, v, sizeof(T) * 8);
  } else if constexpr (std::is_integral_v<T>) {
    debug_unsigned(f, v);
  } else if constexpr (std::is_same_v<T, Usize>) {
    debug_unsigned(f, v.value);
  } else if constexpr (std::is_same_v<T, Isize>) {
    debug_signed(f, v.value, 64);
  } else if constexpr (std::is_floating_point_v<T>) {
    debug_float(f, v);
  } else if constexpr (std::is_same_v<T, std::monostate>) {
    f.write("()");
  } else if constexpr (std::is_same_v<T, std::string>) {
    debug_quoted(f, v);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    debug_quoted(f, v.string());
  } else if constexpr (std::is_same_v<T, ImmutableString>) {
    debug_quoted(f, v.view());
  } else if constexpr (std::is_same_v<T, Uuid>) {
    f.write(v.to_string());
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      f.write("None");
    } else {
      debug_some(f, &*v, &debug_erased<typename T::value_type>);
    }
  } else if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
    using Item = typename T::value_type;
    if constexpr (std::is_same_v<Item, bool>) {
      DebugList list(f);
      for (bool item : v) list.item([&](DebugFormatter& g) { debug_value(g, item); });
      list.finish();
    } else {
      debug_items(f, v.data(), v.size(), sizeof(Item), &debug_erased<Item>);
    }
  } else if constexpr (IsMap<T>::value) {
    DebugMap map(f);
    // Not a structured binding: clang before 16 cannot capture one in a lambda.
    for (const auto& entry : v)
      map.entry([&](DebugFormatter& g) { debug_value(g, entry.first); },
                [&](DebugFormatter& g) { debug_value(g, entry.second); });
    map.finish();
  } else if constexpr (MathShape<T>::value || IsQuaternion<T>::value || IsMatrixStorage<T>::value) {
    MathDebug<T>::write(f, v);
  } else if constexpr (IsHandle<T>::value) {
    f.write(handle_debug_text(v.index, v.generation));
  } else if constexpr (IsVariable<T>::value) {
    // A template form: the value always in its compact form, on one line.
    DebugFormatter plain = f.plain();
    debug_value(plain, v.get());
    f.write(" (flags:");
    f.write(variable_flags_text(v.flags()));
    f.write(")");
  } else if constexpr (DescribedEnum<T>) {
    if (auto name = enum_name(v)) {
      f.write(*name);
    } else {
      f.write(std::to_string(static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(v))));
    }
  } else if constexpr (Described<T>) {
    debug_record(f, v);
  } else if constexpr (DescribedVariant<T>) {
    // Only the active variant, by its name alone.
    std::string_view name = VariantMeta<T>::names[v.index()];
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          if constexpr (std::is_same_v<A, std::monostate>) {
            f.write(name);
          } else if constexpr (Described<A>) {
            debug_record(f, alt, name);
          } else {
            DebugTuple(f, name).value([&](DebugFormatter& g) { debug_value(g, alt); }).finish();
          }
        },
        v);
  } else {
    static_assert(sizeof(T) == 0, "no debug text for this type: describe it or add debug_form");
  }
}

template <class T>
std::string debug_text_of(const T& v, bool alternate = false) {
  DebugOptions options;
  options.alternate = alternate;
  return render_debug([&](DebugFormatter& f) { debug_value(f, v); }, options);
}

// ---- Value equality as reflection compares values (inheritable variables' equals_value):
// IEEE equality for floats, element by element for containers, field by field for records.
template <class T>
bool reflect_equal(const T& a, const T& b) {
  if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!reflect_equal(a[i], b[i])) return false;
    return true;
  } else if constexpr (IsOptional<T>::value) {
    return a.has_value() == b.has_value() && (!a || reflect_equal(*a, *b));
  } else if constexpr (IsMap<T>::value) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
      auto it = b.find(key);
      if (it == b.end() || !reflect_equal(value, it->second)) return false;
    }
    return true;
  } else if constexpr (IsVariable<T>::value) {
    return reflect_equal(a.get(), b.get());
  } else if constexpr (IsPool<T>::value) {
    // Record by record: the same generation, and both empty or equal objects. The free stack
    // is bookkeeping and takes no part.
    const auto& x = a.records();
    const auto& y = b.records();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i].generation != y[i].generation) return false;
      const auto* p = x[i].payload.get();
      const auto* q = y[i].payload.get();
      if ((p == nullptr) != (q == nullptr) || (p && !reflect_equal(*p, *q))) return false;
    }
    return true;
  } else if constexpr (IsQuaternion<T>::value) {
    // A rotation and its negation are the same rotation.
    return a == b || a == -b;
  } else if constexpr (requires { a == b; }) {
    return a == b;
  } else if constexpr (Described<T>) {
    bool equal = true;
    for_each_field<T>([&](const auto& field) {
      equal = equal && reflect_equal(field.get(a), field.get(b));
    });
    return equal;
  } else {
    return false;
  }
}

// ---- The type-independent halves of the record and variant tables (core/reflect/tables.cpp):
// the templates below only lay out constant data for them, so a table costs little to build.

// One declared field of a record, as its table sees it.
struct RecordFieldSource {
  std::string_view declared_name;
  const FieldOpts* opts;
  // The field type's table; null only for a hidden field of a type without one.
  const TypeInfo& (*info)();
  void* (*address)(void* record);
};

class RecordTableBase : public TypeInfo {
 public:
  // `debug_name` is what the record prints under; `tuple_form` when its fields are positional.
  RecordTableBase(TypeId id, std::string_view path, std::string_view assembly,
                  std::string_view doc, std::span<const RecordFieldSource> fields,
                  std::string_view debug_name, bool tuple_form);

  size_t field_count() const { return slots_.size(); }
  const FieldDescriptor& descriptor(size_t i) const { return slots_[i].descriptor; }

  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override;
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override;
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override;
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override;

  // The record's debug text through its fields' own tables, under `name` (a variant prints its
  // alternatives under the variant's names). Only for records whose printed fields all have one.
  void format_record(const void* p, DebugFormatter& f, std::string_view name) const;
  std::string_view debug_name() const { return debug_name_; }

 private:
  struct Slot {
    FieldDescriptor descriptor;
    const TypeInfo& (*info)();
    void* (*address)(void*);
  };
  std::span<const RecordFieldSource> sources_;
  std::vector<Slot> slots_;
  std::vector<std::string> displays_;  // reserved once: the descriptors keep views into it
  std::string_view debug_name_;
  bool tuple_form_;
};

// One alternative of an enumeration with data.
struct VariantAlternativeSource {
  enum class Shape : uint8_t { Empty, Record, Positional };
  std::string_view name;
  Shape shape;
  const TypeInfo& (*info)();             // null for Empty
  void* (*address)(void* variant);       // the alternative, when it is the active one
  // Prints the alternative under its name when its table cannot (null: the table prints it).
  void (*debug)(const void* alternative, DebugFormatter& f, std::string_view name);
};

class VariantTableBase : public TypeInfo {
 public:
  VariantTableBase(TypeId id, std::string_view path, std::string_view assembly,
                   std::string_view doc, std::span<const VariantAlternativeSource> alternatives,
                   size_t (*index)(const void* variant));

  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override;
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override;
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override;
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override;

  // Only the active variant, by its name alone.
  void format_variant(const void* p, DebugFormatter& f) const;

 private:
  // Calls f with the entries of the active variant, renamed.
  void active_entries(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const;

  std::span<const VariantAlternativeSource> alternatives_;
  size_t (*index_)(const void*);
  std::deque<std::string> names_;  // a deque: the descriptors keep views into it
  std::vector<std::vector<FieldDescriptor>> descriptors_;
};

// The tables every build has: what a hidden field may hold and still print through a table.
template <class T>
concept CoreLeafTable =
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int8_t> ||
    std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
    std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
    std::is_same_v<T, uint64_t> || std::is_same_v<T, bool> || std::is_same_v<T, char32_t> ||
    std::is_same_v<T, std::string>;

namespace detail {
// Whether every printed field of T has a table, so T's table can print T through them.
template <Described T>
constexpr bool record_prints_through_tables() {
  return std::apply(
      [](const auto&... field) {
        return (((!field.opts.hidden || field.opts.skip_debug ||
                  CoreLeafTable<typename std::remove_cvref_t<decltype(field)>::Member>)) &&
                ...);
      },
      TypeMeta<T>::fields());
}
}  // namespace detail

// ---- The base of every value table: identity, ownership, copy and whole-value replacement.
template <class T, class Base = TypeInfo>
class ValueInfo : public Base {
 public:
  template <class... Extra>
  explicit ValueInfo(std::string_view assembly = "tesmo-core", std::string_view doc = {},
                     Extra&&... extra)
      : Base(type_id_of<T>(), TypePath<T>::value, assembly, doc, std::forward<Extra>(extra)...) {}

  static T& self(void* p) { return *static_cast<T*>(p); }
  static const T& self(const void* p) { return *static_cast<const T*>(p); }

  void format_debug(const void* p, DebugFormatter& f) const override {
    // A type's own debug form comes first, as in debug_value; otherwise records and variants
    // print through their fields' tables instead of instantiating every field's form again.
    if constexpr (requires { debug_form(f, self(p)); }) {
      debug_value(f, self(p));
    } else if constexpr (std::is_same_v<Base, RecordTableBase>) {
      if constexpr (detail::record_prints_through_tables<T>()) {
        this->format_record(p, f, this->debug_name());
      } else {
        debug_value(f, self(p));
      }
    } else if constexpr (std::is_same_v<Base, VariantTableBase>) {
      this->format_variant(p, f);
    } else {
      debug_value(f, self(p));
    }
  }
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    if constexpr (std::is_copy_constructible_v<T>) {
      return ReflectBox(new T(self(p)), this);
    } else {
      return std::nullopt;
    }
  }
  std::optional<ReflectBox> new_default() const override {
    if constexpr (std::is_default_constructible_v<T>) {
      return ReflectBox(new T(), this);
    } else {
      return std::nullopt;
    }
  }
  void drop(void* p) const override { delete static_cast<T*>(p); }
  SetResult set(void* p, ReflectBox value) const override {
    T* incoming = static_cast<T*>(detail::take_box_storage(value, type_id_of<T>()));
    if (!incoming) return Err{std::move(value)};
    // The offered storage takes the previous value and comes back as the answer.
    T previous = std::exchange(self(p), std::move(*incoming));
    *incoming = std::move(previous);
    return ReflectBox(incoming, this);
  }
};

inline constexpr std::string_view k_self_field = "self";

namespace detail {
[[noreturn]] void list_insert_past_end(size_t index, size_t length);
}

// Plain values: no listed fields, the one name "self".
template <class T>
class LeafInfo : public ValueInfo<T> {
 public:
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (name == k_self_field) {
      f(ReflectCRef{p, this});
    } else {
      f(std::nullopt);
    }
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (name == k_self_field) {
      f(ReflectRef{p, this});
    } else {
      f(std::nullopt);
    }
  }
};

// Values without any field name (identifiers, enums without data).
template <class T>
class OpaqueInfo : public ValueInfo<T> {
 public:
  using ValueInfo<T>::ValueInfo;
};

// The derived-types list T declares (DerivedTypes<T>), or none.
template <class T>
std::span<const TypeId> declared_derived_types() {
  if constexpr (requires { DerivedTypes<T>::value; }) {
    return DerivedTypes<T>::value;
  } else {
    return {};
  }
}

// ---- Described records. A type whose table must do more than its description (a setter that
// also refreshes a cache, a listing that reports a change) derives from RecordInfo<T> and names
// its table in InfoOf<T>.

template <Described T>
class RecordInfo : public ValueInfo<T, RecordTableBase> {
  static constexpr auto meta = TypeMeta<T>::fields();
  static constexpr size_t total = std::tuple_size_v<decltype(meta)>;

  template <size_t I>
  static constexpr RecordFieldSource source() {
    using Member = typename std::tuple_element_t<I, decltype(meta)>::Member;
    constexpr const auto& field = std::get<I>(meta);
    const TypeInfo& (*info)() = nullptr;
    if constexpr (!field.opts.hidden || CoreLeafTable<Member>) info = &reflect_info<Member>;
    return {field.name, &field.opts, info, &detail::field_address<T, I>};
  }
  template <size_t... I>
  static constexpr std::array<RecordFieldSource, total> sources_of(std::index_sequence<I...>) {
    return {source<I>()...};
  }
  static constexpr std::array<RecordFieldSource, total> sources =
      sources_of(std::make_index_sequence<total>());

 public:
  RecordInfo()
      : ValueInfo<T, RecordTableBase>(TypeMeta<T>::package, TypeMeta<T>::description,
                                      std::span<const RecordFieldSource>(sources),
                                      short_type_name(TypeMeta<T>::type_path),
                                      detail::record_tuple_form<T>()) {}
  std::span<const TypeId> derived_types() const override { return declared_derived_types<T>(); }

  static constexpr size_t max_fields = total;
};

// ---- Optional values: "Some@0" while holding a value.
extern const FieldDescriptor k_some_field_descriptor;

template <class U>
class OptionalInfo final : public ValueInfo<std::optional<U>> {
  using Self = std::optional<U>;
  static const Self& self(const void* p) { return *static_cast<const Self*>(p); }
  static Self& self(void* p) { return *static_cast<Self*>(p); }

 public:
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    if (!self(p)) return f({});
    FieldEntry entry{&k_some_field_descriptor, &*self(p), &reflect_info<U>()};
    f(std::span<const FieldEntry>(&entry, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    if (!self(p)) return f({});
    FieldEntryMut entry{&k_some_field_descriptor, &*self(p), &reflect_info<U>()};
    f(std::span<const FieldEntryMut>(&entry, 1));
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (self(p) && name == k_some_field_descriptor.name) {
      f(ReflectCRef{&*self(p), &reflect_info<U>()});
    } else {
      f(std::nullopt);
    }
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (self(p) && name == k_some_field_descriptor.name) {
      f(ReflectRef{&*self(p), &reflect_info<U>()});
    } else {
      f(std::nullopt);
    }
  }
};

// ---- Fixed arrays and growable lists.
template <class Container>
class ContiguousAccess final : public ListAccess {
  using U = typename Container::value_type;

 public:
  ContiguousAccess(ReflectRef self, Container& c) : ListAccess(self), c_(c) {}

  size_t len() const override { return c_.size(); }
  std::optional<ReflectCRef> item(size_t i) const override {
    if (i >= c_.size()) return std::nullopt;
    return ReflectCRef{&c_[i], &reflect_info<U>()};
  }
  std::optional<ReflectRef> item_mut(size_t i) override {
    if (i >= c_.size()) return std::nullopt;
    return ReflectRef{&c_[i], &reflect_info<U>()};
  }
  Result<void, ReflectBox> push(ReflectBox value) override {
    if constexpr (IsVector<Container>::value) {
      auto element = TESMO_TRY(downcast<U>(std::move(value)));
      c_.push_back(std::move(*element));
      return {};
    } else {
      return Err{std::move(value)};
    }
  }
  std::optional<ReflectBox> pop() override {
    if constexpr (IsVector<Container>::value) {
      if (c_.empty()) return std::nullopt;
      ReflectBox out = ReflectBox::make<U>(std::move(c_.back()));
      c_.pop_back();
      return out;
    } else {
      return std::nullopt;
    }
  }
  std::optional<ReflectBox> remove(size_t i) override {
    if constexpr (IsVector<Container>::value) {
      if (i >= c_.size()) return std::nullopt;
      ReflectBox out = ReflectBox::make<U>(std::move(c_[i]));
      c_.erase(c_.begin() + static_cast<std::ptrdiff_t>(i));
      return out;
    } else {
      return std::nullopt;
    }
  }
  Result<void, ReflectBox> insert(size_t i, ReflectBox value) override {
    if constexpr (IsVector<Container>::value) {
      auto element = TESMO_TRY(downcast<U>(std::move(value)));
      if (i > c_.size()) detail::list_insert_past_end(i, c_.size());
      c_.insert(c_.begin() + static_cast<std::ptrdiff_t>(i), std::move(*element));
      return {};
    } else {
      return Err{std::move(value)};
    }
  }

 private:
  Container& c_;
};

template <class T>
class ListInfo final : public ValueInfo<T> {
  static T& self(const void* p) { return *static_cast<T*>(const_cast<void*>(p)); }

 public:
  void as_array(const void* p, FunctionRef<void(const ArrayAccess*)> f) const override {
    ContiguousAccess<T> access(ReflectRef{const_cast<void*>(p), this}, self(p));
    f(&access);
  }
  void as_array_mut(void* p, FunctionRef<void(ArrayAccess*)> f) const override {
    ContiguousAccess<T> access(ReflectRef{p, this}, self(p));
    f(&access);
  }
  void as_list(const void* p, FunctionRef<void(const ListAccess*)> f) const override {
    ContiguousAccess<T> access(ReflectRef{const_cast<void*>(p), this}, self(p));
    f(&access);
  }
  void as_list_mut(void* p, FunctionRef<void(ListAccess*)> f) const override {
    ContiguousAccess<T> access(ReflectRef{p, this}, self(p));
    f(&access);
  }
};

template <class T>
class ArrayInfo final : public LeafInfo<T> {
  static T& self(const void* p) { return *static_cast<T*>(const_cast<void*>(p)); }

 public:
  void as_array(const void* p, FunctionRef<void(const ArrayAccess*)> f) const override {
    ContiguousAccess<T> access(ReflectRef{const_cast<void*>(p), this}, self(p));
    f(&access);
  }
  void as_array_mut(void* p, FunctionRef<void(ArrayAccess*)> f) const override {
    ContiguousAccess<T> access(ReflectRef{p, this}, self(p));
    f(&access);
  }
};

// ---- Maps.
template <class M>
class MapAccess final : public HashMapAccess {
  using K = typename M::key_type;
  using V = typename M::mapped_type;

  auto at(size_t position) const {
    auto it = m_.begin();
    for (size_t i = 0; i < position && it != m_.end(); ++i) ++it;
    return it;
  }
  // The entry of `key` when it is a K in the map, else the end: one look-up for get, get_mut and
  // remove. Only the map's iterator leaves the callback, never the key.
  auto find(ReflectCRef key) const {
    auto found = m_.end();
    downcast_ref<K>(key, [&](const K* k) {
      if (k) found = m_.find(*k);
    });
    return found;
  }

 public:
  MapAccess(ReflectRef self, M& m) : HashMapAccess(self), m_(m) {}

  std::optional<ReflectBox> insert(ReflectBox key, ReflectBox value) override {
    // A refused pair is destroyed, not handed back.
    auto k = take<K>(std::move(key));
    if (k.is_err()) return std::nullopt;
    auto v = take<V>(std::move(value));
    if (v.is_err()) return std::nullopt;
    auto [it, inserted] = m_.try_emplace(std::move(k).value(), std::move(v).value());
    if (inserted) return std::nullopt;
    return ReflectBox::make<V>(std::exchange(it->second, std::move(v).value()));
  }
  size_t len() const override { return m_.size(); }
  void get(ReflectCRef key, FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    auto it = find(key);
    if (it == m_.end()) return f(std::nullopt);
    f(ReflectCRef{&it->second, &reflect_info<V>()});
  }
  void get_mut(ReflectCRef key, FunctionRef<void(std::optional<ReflectRef>)> f) override {
    auto it = find(key);
    if (it == m_.end()) return f(std::nullopt);
    f(ReflectRef{&it->second, &reflect_info<V>()});
  }
  std::optional<ReflectCRef> value_at(size_t position) const override {
    auto it = at(position);
    if (it == m_.end()) return std::nullopt;
    return ReflectCRef{&it->second, &reflect_info<V>()};
  }
  std::optional<ReflectRef> value_at_mut(size_t position) override {
    auto it = at(position);
    if (it == m_.end()) return std::nullopt;
    return ReflectRef{&it->second, &reflect_info<V>()};
  }
  std::optional<std::pair<ReflectCRef, ReflectCRef>> entry_at(size_t position) const override {
    auto it = at(position);
    if (it == m_.end()) return std::nullopt;
    return std::pair{ReflectCRef{&it->first, &reflect_info<K>()},
                     ReflectCRef{&it->second, &reflect_info<V>()}};
  }
  std::optional<std::pair<ReflectCRef, ReflectRef>> entry_at_mut(size_t position) override {
    auto it = at(position);
    if (it == m_.end()) return std::nullopt;
    return std::pair{ReflectCRef{&it->first, &reflect_info<K>()},
                     ReflectRef{&it->second, &reflect_info<V>()}};
  }
  void remove(ReflectCRef key, FunctionRef<void(std::optional<ReflectBox>)> f) override {
    auto it = find(key);
    if (it == m_.end()) return f(std::nullopt);
    ReflectBox out = ReflectBox::make<V>(std::move(it->second));
    m_.erase(it);
    f(std::move(out));
  }

 private:
  M& m_;
};

template <class M>
class MapInfo final : public LeafInfo<M> {
  static M& self(const void* p) { return *static_cast<M*>(const_cast<void*>(p)); }

 public:
  void as_hash_map(const void* p, FunctionRef<void(const HashMapAccess*)> f) const override {
    MapAccess<M> access(ReflectRef{const_cast<void*>(p), this}, self(p));
    f(&access);
  }
  void as_hash_map_mut(void* p, FunctionRef<void(HashMapAccess*)> f) const override {
    MapAccess<M> access(ReflectRef{p, this}, self(p));
    f(&access);
  }
};

// ---- Inheritable variables: the wrapper's own identity, everything else forwarded to the
// value; every mutable reflective access marks the variable first, whatever the outcome.
template <class U>
class VariableInfo;

template <class U>
class VariableAccessOf final : public VariableAccess {
  using Var = InheritableVariable<U>;

 public:
  VariableAccessOf(ReflectRef self, Var& v) : VariableAccess(self), v_(v) {}

  Result<std::optional<ReflectBox>, InheritanceError> inherit_from(
      const VariableAccess& parent, std::span<const TypeId> ignored) override {
    ReflectCRef inner = parent.inner();
    if (inner.type_id() != type_id_of<U>())
      return Err{InheritanceError{reflect_info<U>().type_name(), inner.type_name()}};
    if (v_.is_modified()) return std::optional<ReflectBox>{};
    U copy = *static_cast<const U*>(inner.ptr);
    clear_all_modified(reflect_ref(copy), ignored);
    U previous = v_.set_value_silent(std::move(copy));
    return std::optional<ReflectBox>(ReflectBox::make<U>(std::move(previous)));
  }
  void clear_modified() override { v_.clear_modified(); }
  VariableFlags get_flags() const override { return v_.flags(); }
  void put_flags(VariableFlags flags) override { v_.set_flags(flags); }
  bool is_modified() const override { return v_.is_modified(); }
  bool equals_value(ReflectCRef other) const override {
    bool equal = false;
    other.info->as_reflect(other.ptr, [&](ReflectCRef r) {
      downcast_ref<U>(r, [&](const U* value) { equal = value && reflect_equal(*value, v_.get()); });
    });
    return equal;
  }
  ReflectBox clone_inner() const override { return ReflectBox::make<U>(v_.get()); }
  void mark_modified() override { v_.mark_modified(); }
  ReflectRef inner_mut() override { return {&v_.get_value_mut_silent(), &reflect_info<U>()}; }
  ReflectCRef inner() const override { return {&v_.get(), &reflect_info<U>()}; }

 private:
  Var& v_;
};

// The half of a variable's table that is the same for every value type: everything but the
// wrapper's identity and its storage is the value's own table's, reached through the two ways
// to the value its type gives. A view for writing marks the variable first.
class VariableTableBase : public TypeInfo {
 public:
  struct Parts {
    const TypeInfo& (*inner)();
    void* (*value)(void* variable);   // the value, the flags left as they are
    void* (*marked)(void* variable);  // the value, the variable marked changed
  };
  VariableTableBase(TypeId id, std::string_view path, std::string_view assembly, std::string_view doc,
                    const Parts& parts)
      : TypeInfo(id, path, assembly, doc), parts_(parts) {}

  std::string_view type_name() const override;
  std::string_view doc() const override;
  std::span<const TypeId> derived_types() const override;
  void as_any(const void* p, FunctionRef<void(AnyRef)> f) const override;
  void as_any_mut(void* p, FunctionRef<void(AnyMut)> f) const override;
  void as_reflect(const void* p, FunctionRef<void(ReflectCRef)> f) const override;
  void as_reflect_mut(void* p, FunctionRef<void(ReflectRef)> f) const override;
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override;
  // Listing for writing is not a change.
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override;
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override;
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override;
  void set_field(void* p, std::string_view name, ReflectBox box,
                 FunctionRef<void(SetFieldResult)> f) const override;
  void as_array(const void* p, FunctionRef<void(const ArrayAccess*)> f) const override;
  void as_array_mut(void* p, FunctionRef<void(ArrayAccess*)> f) const override;
  void as_list(const void* p, FunctionRef<void(const ListAccess*)> f) const override;
  void as_list_mut(void* p, FunctionRef<void(ListAccess*)> f) const override;

 protected:
  const TypeInfo& inner() const { return parts_.inner(); }
  const void* value(const void* p) const { return parts_.value(const_cast<void*>(p)); }
  void* value_mut(void* p) const { return parts_.value(p); }
  void* marked(void* p) const { return parts_.marked(p); }
  // The value's copy, and the value replaced (a change).
  std::optional<ReflectBox> clone_value(const void* p) const;
  SetResult set_value(void* p, ReflectBox box) const;

 private:
  Parts parts_;
};

template <class U>
class VariableInfo final : public ValueInfo<InheritableVariable<U>, VariableTableBase> {
  using Var = InheritableVariable<U>;
  static Var& var(const void* p) { return *static_cast<Var*>(const_cast<void*>(p)); }
  static void* value_of(void* p) { return &static_cast<Var*>(p)->get_value_mut_silent(); }
  static void* marked_value_of(void* p) { return &static_cast<Var*>(p)->get_value_mut_and_mark_modified(); }

 public:
  VariableInfo()
      : ValueInfo<Var, VariableTableBase>("tesmo-core", {},
                                          VariableTableBase::Parts{&reflect_info<U>, &value_of, &marked_value_of}) {}

  std::optional<ReflectBox> clone_boxed(const void* p) const override { return this->clone_value(p); }
  SetResult set(void* p, ReflectBox box) const override { return this->set_value(p, std::move(box)); }
  AnyBox into_any(ReflectBox&& box) const override {
    auto* v = static_cast<Var*>(box.release());
    auto* held = new U(std::move(v->get_value_mut_silent()));
    delete v;
    return AnyBox(held, &this->inner());
  }
  void as_inheritable_variable(const void* p,
                               FunctionRef<void(const VariableAccess*)> f) const override {
    VariableAccessOf<U> access(ReflectRef{const_cast<void*>(p), this}, var(p));
    f(&access);
  }
  void as_inheritable_variable_mut(void* p, FunctionRef<void(VariableAccess*)> f) const override {
    VariableAccessOf<U> access(ReflectRef{p, this}, var(p));
    f(&access);
  }
};

// ---- Typed pool handles: the fields "Index" and "Generation" and the handle view.
extern const FieldDescriptor k_handle_field_descriptors[2];

template <class T>
class HandleAccessOf final : public HandleAccess {
 public:
  HandleAccessOf(ReflectRef self, Handle<T>& h) : HandleAccess(self), h_(h) {}
  TypeId target_type_id() const override { return type_id_of<T>(); }
  std::string_view target_type_name() const override { return TypePath<T>::value; }
  bool is_set() const override { return h_.is_some(); }
  uint32_t handle_index() const override { return h_.index; }
  void set_handle_index(uint32_t index) override { h_.index = index; }
  uint32_t handle_generation() const override { return h_.generation; }
  void set_handle_generation(uint32_t generation) override { h_.generation = generation; }
  ErasedHandle to_erased() const override { return h_.erased(); }

 private:
  Handle<T>& h_;
};

template <class T>
class HandleInfo final : public ValueInfo<Handle<T>> {
  using H = Handle<T>;
  static H& self(const void* p) { return *static_cast<H*>(const_cast<void*>(p)); }
  static uint32_t* part(const void* p, size_t i) {
    return i == 0 ? &self(p).index : &self(p).generation;
  }
  static std::optional<size_t> find(std::string_view name) {
    for (size_t i = 0; i < 2; ++i)
      if (k_handle_field_descriptors[i].name == name) return i;
    return std::nullopt;
  }

 public:
  // A handle of a node kind names what its target names: a handle of T stands for a T.
  std::span<const TypeId> derived_types() const override { return declared_derived_types<T>(); }

  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    const TypeInfo* u32 = &reflect_info<uint32_t>();
    FieldEntry entries[2] = {{&k_handle_field_descriptors[0], part(p, 0), u32},
                             {&k_handle_field_descriptors[1], part(p, 1), u32}};
    f(entries);
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    const TypeInfo* u32 = &reflect_info<uint32_t>();
    FieldEntryMut entries[2] = {{&k_handle_field_descriptors[0], part(p, 0), u32},
                                {&k_handle_field_descriptors[1], part(p, 1), u32}};
    f(entries);
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (auto i = find(name)) return f(ReflectCRef{part(p, *i), &reflect_info<uint32_t>()});
    f(std::nullopt);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (auto i = find(name)) return f(ReflectRef{part(p, *i), &reflect_info<uint32_t>()});
    f(std::nullopt);
  }
  void as_handle(const void* p, FunctionRef<void(const HandleAccess*)> f) const override {
    HandleAccessOf<T> access(ReflectRef{const_cast<void*>(p), this}, self(p));
    f(&access);
  }
  void as_handle_mut(void* p, FunctionRef<void(HandleAccess*)> f) const override {
    HandleAccessOf<T> access(ReflectRef{p, this}, self(p));
    f(&access);
  }
};

// ---- Enumerations with data: the fields of the active variant, named "Variant@field".
template <DescribedVariant V>
class VariantInfo final : public ValueInfo<V, VariantTableBase> {
  static constexpr size_t alternatives = std::variant_size_v<V>;
  static_assert(std::size(VariantMeta<V>::names) == alternatives,
                "one name per alternative of the variant");

  template <size_t I>
  static void* address_of(void* p) {
    return std::get_if<I>(static_cast<V*>(p));
  }
  template <class A>
  static void debug_alternative(const void* alternative, DebugFormatter& f, std::string_view name) {
    debug_record(f, *static_cast<const A*>(alternative), name);
  }
  template <size_t I>
  static constexpr VariantAlternativeSource source() {
    using A = std::variant_alternative_t<I, V>;
    using Shape = VariantAlternativeSource::Shape;
    std::string_view name = VariantMeta<V>::names[I];
    if constexpr (std::is_same_v<A, std::monostate>) {
      return {name, Shape::Empty, nullptr, &address_of<I>, nullptr};
    } else if constexpr (Described<A>) {
      void (*debug)(const void*, DebugFormatter&, std::string_view) = nullptr;
      if constexpr (!detail::record_prints_through_tables<A>()) debug = &debug_alternative<A>;
      return {name, Shape::Record, &reflect_info<A>, &address_of<I>, debug};
    } else {
      return {name, Shape::Positional, &reflect_info<A>, &address_of<I>, nullptr};
    }
  }
  template <size_t... I>
  static constexpr std::array<VariantAlternativeSource, alternatives> sources_of(
      std::index_sequence<I...>) {
    return {source<I>()...};
  }
  static constexpr std::array<VariantAlternativeSource, alternatives> sources =
      sources_of(std::make_index_sequence<alternatives>());
  static size_t index_of(const void* p) { return static_cast<const V*>(p)->index(); }

 public:
  VariantInfo()
      : ValueInfo<V, VariantTableBase>(VariantMeta<V>::package, VariantMeta<V>::description,
                                       std::span<const VariantAlternativeSource>(sources),
                                       &index_of) {}
};

// ---- Choosing the table of T.
template <class T>
struct InfoOf {
  static_assert(sizeof(T) == 0, "no reflection for this type: describe it with TESMO_DESCRIBE");
};
template <class T>
  requires(std::is_arithmetic_v<T> || std::is_same_v<T, Usize> || std::is_same_v<T, Isize> ||
           std::is_same_v<T, std::monostate> ||
           std::is_same_v<T, std::string> ||
           std::is_same_v<T, std::filesystem::path> || std::is_same_v<T, ImmutableString>)
struct InfoOf<T> {
  using type = LeafInfo<T>;
};
template <>
struct InfoOf<Uuid> {
  using type = OpaqueInfo<Uuid>;
};
// Described enumerations report the package their description names and their doc text.
template <DescribedEnum T>
class EnumInfo final : public OpaqueInfo<T> {
 public:
  EnumInfo() : OpaqueInfo<T>(EnumMeta<T>::package, enum_doc<T>()) {}
};
template <DescribedEnum T>
struct InfoOf<T> {
  using type = EnumInfo<T>;
};
template <Described T>
struct InfoOf<T> {
  using type = RecordInfo<T>;
};
template <DescribedVariant T>
struct InfoOf<T> {
  using type = VariantInfo<T>;
};
template <class U>
struct InfoOf<std::optional<U>> {
  using type = OptionalInfo<U>;
};
template <class U>
struct InfoOf<std::vector<U>> {
  static_assert(!std::is_same_v<U, bool>, "std::vector<bool> has no addressable elements");
  using type = ListInfo<std::vector<U>>;
};
template <class U, size_t N>
struct InfoOf<std::array<U, N>> {
  using type = ArrayInfo<std::array<U, N>>;
};
template <class K, class V>
struct InfoOf<std::map<K, V>> {
  using type = MapInfo<std::map<K, V>>;
};
template <class K, class V, class H>
struct InfoOf<std::unordered_map<K, V, H>> {
  using type = MapInfo<std::unordered_map<K, V, H>>;
};
template <class U>
struct InfoOf<Handle<U>> {
  using type = HandleInfo<U>;
};
template <class U>
struct InfoOf<InheritableVariable<U>> {
  using type = VariableInfo<U>;
};

template <class T>
const TypeInfo& reflect_info() {
  // Built on first use and never destroyed: a table can be asked for during another static's
  // destruction, and no table's destructor is then compiled at all.
  static const TypeInfo& info = (detail::making_table_in(&__dso_handle),
                                 detail::leave_with_object(*new typename InfoOf<T>::type(), &__dso_handle));
  return info;
}

// Tables of the plain types, instantiated once in core/reflect/std_impls.cpp and text_impls.cpp.
#define TESMO_REFLECT_EXTERN(...) \
  extern template const ::tesmo::TypeInfo& ::tesmo::reflect_info<__VA_ARGS__>();
TESMO_REFLECT_EXTERN(float)
TESMO_REFLECT_EXTERN(double)
TESMO_REFLECT_EXTERN(int8_t)
TESMO_REFLECT_EXTERN(int16_t)
TESMO_REFLECT_EXTERN(int32_t)
TESMO_REFLECT_EXTERN(int64_t)
TESMO_REFLECT_EXTERN(uint8_t)
TESMO_REFLECT_EXTERN(uint16_t)
TESMO_REFLECT_EXTERN(uint32_t)
TESMO_REFLECT_EXTERN(uint64_t)
TESMO_REFLECT_EXTERN(Usize)
TESMO_REFLECT_EXTERN(Isize)
TESMO_REFLECT_EXTERN(bool)
TESMO_REFLECT_EXTERN(char32_t)
TESMO_REFLECT_EXTERN(std::monostate)
TESMO_REFLECT_EXTERN(std::string)
TESMO_REFLECT_EXTERN(std::filesystem::path)
TESMO_REFLECT_EXTERN(Uuid)
TESMO_REFLECT_EXTERN(ImmutableString)
TESMO_REFLECT_EXTERN(ErasedHandle)
// The wrappers many records hold, built once in core/reflect/wrapper_impls.cpp.
TESMO_REFLECT_EXTERN(std::vector<float>)
TESMO_REFLECT_EXTERN(std::vector<int32_t>)
TESMO_REFLECT_EXTERN(std::vector<uint32_t>)
TESMO_REFLECT_EXTERN(std::optional<int32_t>)
TESMO_REFLECT_EXTERN(std::array<float, 2>)
TESMO_REFLECT_EXTERN(std::array<float, 3>)
TESMO_REFLECT_EXTERN(std::array<float, 4>)
TESMO_REFLECT_EXTERN(std::array<uint32_t, 3>)
TESMO_REFLECT_EXTERN(InheritableVariable<float>)
TESMO_REFLECT_EXTERN(InheritableVariable<bool>)
TESMO_REFLECT_EXTERN(InheritableVariable<double>)
TESMO_REFLECT_EXTERN(InheritableVariable<int8_t>)
TESMO_REFLECT_EXTERN(InheritableVariable<int32_t>)
TESMO_REFLECT_EXTERN(InheritableVariable<std::string>)
TESMO_REFLECT_EXTERN(std::optional<float>)
TESMO_REFLECT_EXTERN(InheritableVariable<std::optional<float>>)

}  // namespace tesmo

#define TESMO_REFLECT_CONCAT_(a, b) a##b
#define TESMO_REFLECT_CONCAT(a, b) TESMO_REFLECT_CONCAT_(a, b)

namespace tesmo::detail {
template <class T>
Result<void, VisitError> erased_visit(void* value, std::string_view name, Visitor& visitor) {
  return visit(*static_cast<T*>(value), name, visitor);
}
// Registers T's visit under its type id, when T is a type whose visit the registry keeps.
template <class T>
bool register_table_visit() {
  if constexpr (registers_visit<T>()) register_visit(type_id_of<T>(), &erased_visit<T>);
  return true;
}
}  // namespace tesmo::detail

// Instantiates the table of a type in this .cpp (and the generic visit of a described type)
// and registers it at start-up, with the type's visit when it has one, so the registry (and its
// uniqueness check) sees it before anything asks and type-erased code can save and load it. The
// visits are the ones this .cpp sees: a type's own visit must be declared beside its
// description. Use at global scope. The names are numbered by __COUNTER__, not the line: units
// compiled together in one batch may use it on the same line.
#define TESMO_REFLECT(...)                                                              \
  template const ::tesmo::TypeInfo& ::tesmo::reflect_info<__VA_ARGS__>();               \
  TESMO_DESCRIBED_VISIT(__VA_ARGS__)                                                    \
  namespace {                                                                           \
  [[maybe_unused]] const ::tesmo::TypeInfo& TESMO_REFLECT_CONCAT(tesmo_reflect_registered_, \
                                                                 __COUNTER__) =         \
      ::tesmo::reflect_info<__VA_ARGS__>();                                             \
  [[maybe_unused]] const bool TESMO_REFLECT_CONCAT(tesmo_visit_registered_, __COUNTER__) = \
      ::tesmo::detail::register_table_visit<__VA_ARGS__>();                             \
  }
