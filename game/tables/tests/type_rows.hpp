// The rows the table test compares the reflected types with: one per documented type, and the
// lists of types that must be reflected and of the fields marked read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tesmo::table {

// A documented text: exactly this, these opening words (and, when given, this length in
// characters), or anything at all when the documentation says nothing of it.
enum class TextKind : uint8_t { Any, Exact, Starts };
struct Text {
  TextKind kind = TextKind::Any;
  std::string_view text{};
  size_t length = 0;  // 0: any length
};
inline constexpr Text ANY{};
inline constexpr Text NONE{TextKind::Exact, ""};
constexpr Text exact(std::string_view text) { return {TextKind::Exact, text}; }
constexpr Text starts(std::string_view text, size_t length = 0) { return {TextKind::Starts, text, length}; }

// The editing limits and the read-only flag; `given` false where the documentation lists the
// field without them.
struct Limits {
  std::optional<double> min{}, max{}, step{};
  bool read_only = false;
  bool given = true;
};

// Whether the field's value is an inheritable variable, where the documentation says.
enum class Held : uint8_t { Any, Inheritable, Plain };
inline constexpr Held INHERITABLE = Held::Inheritable;
inline constexpr Held PLAIN = Held::Plain;

struct FieldRow {
  std::string_view name;
  std::string_view display;
  Text description;
  Limits limits{};
  Held held = Held::Any;
};

using FieldList = std::optional<std::span<const FieldRow>>;
// The fields are not listed: only the type's identity is compared.
inline constexpr FieldList UNLISTED{};
inline constexpr FieldList NO_FIELDS{std::span<const FieldRow>{}};

struct TypeRow {
  std::string_view path;
  std::string_view package;  // empty: not documented
  Text doc;
  FieldList fields;
  // An enumeration with data: its variants in declaration order. Its fields are those of every
  // variant, each named "Variant@field".
  std::span<const std::string_view> variants{};
};

struct FieldName {
  std::string_view type;
  std::string_view field;
};

std::span<const TypeRow> type_rows();
// Types that must have a table, whether or not a row describes them.
std::span<const std::string_view> named_types();
// Every field marked read-only, and every one marked as a collection of fixed size.
std::span<const FieldName> read_only_fields();
std::span<const FieldName> fixed_size_fields();

}  // namespace tesmo::table
