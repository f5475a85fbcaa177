// One description per type: the list of a type's fields with their names, display names,
// descriptions, limits, flags and serialisation keys. Reflection, the visit and the debug text
// are all generated from it (each by its own module), so they cannot drift apart.
//
// Specialise TypeMeta<T> with TESMO_DESCRIBE in the type's own .cpp (or a small *_meta.hpp when
// several files need it), never in a widely included header.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace tesmo {

struct FieldOpts {
  std::string_view display{};      // empty: computed from the name by the display-name rule
  std::string_view description{};
  std::optional<double> min{}, max{}, step{};
  std::optional<unsigned> precision{};
  bool read_only = false;
  bool hidden = false;             // not reflected; still visited and printed
  std::string_view key{};          // visit key; empty: CamelCase of the name
  bool optional = false;           // a missing field on reading keeps the default
  bool skip_visit = false;
  bool skip_debug = false;
  bool fixed_size = false;         // a collection whose length tools must not change
  std::string_view name{};         // reflected name; empty: the declared name
};

template <class C, class M>
struct FieldMeta {
  using Class = C;
  using Member = M;
  std::string_view name;
  M C::*member;
  FieldOpts opts;

  M& get(C& object) const { return object.*member; }
  const M& get(const C& object) const { return object.*member; }
};

template <class C, class M>
constexpr FieldMeta<C, M> make_field(std::string_view name, M C::*member, FieldOpts opts) {
  return FieldMeta<C, M>{name, member, opts};
}

class TypeInfo;
// The table of a described type (core/reflect/reflect.hpp). Every description declares its
// table extern, so it is built once, in the .cpp that names the type with TESMO_REFLECT; a
// described type used through reflection without that line fails to link.
template <class T>
const TypeInfo& reflect_info();

class Visitor;
class VisitError;
template <class T, class E>
class Result;
// The generic visit of a described record or enumeration with data (core/visitor/visit.hpp).
// Every description declares it extern, so it is built once, where TESMO_REFLECT (or
// TESMO_DESCRIBED_VISIT, for a type without a table) names the type.
template <class T>
struct DescribedVisit {
  static Result<void, VisitError> run(T& value, std::string_view name, Visitor& visitor);
  // Its fields alone, in the current region.
  static Result<void, VisitError> fields(T& value, Visitor& visitor);
};

// Specialised once per described type. Members of a specialisation:
//   using Self = T;
//   static constexpr std::string_view type_path, package, description;
//   static constexpr auto fields();   // std::tuple of FieldMeta
template <class T>
struct TypeMeta;

template <class T>
concept Described = requires { TypeMeta<T>::fields(); };

// The field list of T as one constant: a walk over it at run time reads constant data instead
// of building the list again in every function that walks it.
template <Described T>
inline constexpr auto described_fields = TypeMeta<T>::fields();

// Calls f(field_meta) for every field of T, in declaration order.
template <Described T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, described_fields<T>);
}

// The type ids a described type declares as its derived types (a node kind names the node box
// type): specialise with `static constexpr std::array<TypeId, N> value`. Constant data, so the
// list needs no initialisation at run time.
template <class T>
struct DerivedTypes;

// Plain enumerations: a name table with checked ordinals.
template <class E>
struct EnumMeta;

template <class E>
concept DescribedEnum = requires { EnumMeta<E>::entries; };

template <class E>
struct EnumEntry {
  E value;
  std::string_view name;
};

// The doc text of a plain enumeration, when it has one (TESMO_DESCRIBE_ENUM_DOC).
template <class E>
struct EnumDoc;

template <DescribedEnum E>
constexpr std::string_view enum_doc() {
  if constexpr (requires { EnumDoc<E>::value; }) {
    return EnumDoc<E>::value;
  } else {
    return {};
  }
}

template <DescribedEnum E>
constexpr std::optional<std::string_view> enum_name(E value) {
  for (const auto& entry : EnumMeta<E>::entries)
    if (entry.value == value) return entry.name;
  return std::nullopt;
}

template <DescribedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& entry : EnumMeta<E>::entries)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

// Enumerations with data: a std::variant (named by an alias) whose alternatives are the
// variants, in declaration order. An alternative is a described record (its fields become
// "Variant@field"), a described record of positional fields (.name = "0", ...), an empty
// described record or std::monostate (a variant without data), or any other reflected type (one
// positional field, "Variant@0").
// The position of an alternative is the variant's stored "Id".
template <class V>
struct VariantMeta;

template <class V>
concept DescribedVariant = requires { VariantMeta<V>::names; };

}  // namespace tesmo

// The table and the generic visit of a described type are built only where TESMO_REFLECT names
// it.
#define TESMO_DESCRIBED_TABLE_EXTERN(...)                                            \
  extern template const ::tesmo::TypeInfo& ::tesmo::reflect_info<__VA_ARGS__>(); \
  extern template struct ::tesmo::DescribedVisit<__VA_ARGS__>;

// Builds the generic visit of a described type that has no table (TESMO_REFLECT builds both).
#define TESMO_DESCRIBED_VISIT(...) template struct ::tesmo::DescribedVisit<__VA_ARGS__>;

#define TESMO_FIELD(m, ...) ::tesmo::make_field(#m, &Self::m, ::tesmo::FieldOpts{__VA_ARGS__})

// TESMO_DESCRIBE(T, "tesmo_core::color::Hsv", "tesmo-core", " Type description.", fields...)
#define TESMO_DESCRIBE(T, TYPE_PATH, PACKAGE, DESCRIPTION, ...)                  \
  template <>                                                                  \
  struct tesmo::TypeMeta<T> {                                                  \
    using Self = T;                                                            \
    static constexpr std::string_view type_path = TYPE_PATH;                   \
    static constexpr std::string_view package = PACKAGE;                       \
    static constexpr std::string_view description = DESCRIPTION;              \
    static constexpr auto fields() { return std::make_tuple(__VA_ARGS__); }    \
  };                                                                           \
  TESMO_DESCRIBED_TABLE_EXTERN(T)

// TESMO_DESCRIBE_ENUM(E, "tesmo_core::...::E", "tesmo-core", {E::A, "A"}, {E::B, "B"})
#define TESMO_DESCRIBE_ENUM(E, TYPE_PATH, PACKAGE, ...)                                 \
  template <>                                                                         \
  struct tesmo::EnumMeta<E> {                                                         \
    static constexpr std::string_view type_path = TYPE_PATH;                          \
    static constexpr std::string_view package = PACKAGE;                              \
    static constexpr auto entries = std::to_array<::tesmo::EnumEntry<E>>({__VA_ARGS__}); \
  };                                                                                  \
  TESMO_DESCRIBED_TABLE_EXTERN(E)

// TESMO_DESCRIBE_ENUM_DOC(E, " Doc text of the enumeration.")
#define TESMO_DESCRIBE_ENUM_DOC(E, DOC)                   \
  template <>                                             \
  struct tesmo::EnumDoc<E> {                              \
    static constexpr std::string_view value = DOC;        \
  };

// TESMO_DESCRIBE_VARIANT(Exposure, "tesmo_impl::scene::camera::Exposure", "tesmo-impl", "",
//                        "Auto", "Manual")   with  using Exposure = std::variant<AutoExposure, float>;
#define TESMO_DESCRIBE_VARIANT(V, TYPE_PATH, PACKAGE, DESCRIPTION, ...)                    \
  template <>                                                                            \
  struct tesmo::VariantMeta<V> {                                                         \
    static constexpr std::string_view type_path = TYPE_PATH;                             \
    static constexpr std::string_view package = PACKAGE;                                 \
    static constexpr std::string_view description = DESCRIPTION;                        \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});        \
    static_assert(names.size() == std::variant_size_v<V>, "one name per alternative");    \
  };                                                                                     \
  TESMO_DESCRIBED_TABLE_EXTERN(V)
