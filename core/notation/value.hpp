// The value tree: any well-formed value of the notation, for callers that want the whole
// document rather than one record at a time (tools, debug views, generic round trips).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tesmo::notation {

struct Value;
struct MapEntry;
struct NamedField;

struct Unit {
  bool operator==(const Unit&) const = default;
};
// An integer literal as its sign and magnitude, so every literal of the 8- to 64-bit types
// fits: from -2^63 to 2^64 - 1.
struct Integer {
  bool negative = false;
  uint64_t magnitude = 0;
  bool operator==(const Integer&) const = default;
};
struct Float {
  double value = 0.0;
  // Compared by bits, so NaN equals NaN of the same sign and round trips can be checked.
  bool operator==(const Float& other) const;
};
struct Char {
  char32_t value = 0;
  bool operator==(const Char&) const = default;
};
struct String {
  std::string text;
  bool operator==(const String&) const = default;
};
struct Bytes {
  std::string bytes;
  bool operator==(const Bytes&) const = default;
};
// A bare identifier: a unit variant or a unit record's name.
struct Identifier {
  std::string name;
  bool operator==(const Identifier&) const = default;
};
struct Optional {
  std::shared_ptr<const Value> payload;  // null for None
  bool operator==(const Optional& other) const;
};
struct List {
  std::vector<Value> items;
  bool operator==(const List&) const;
};
struct Map {
  std::vector<MapEntry> entries;
  bool operator==(const Map&) const;
};
// "(a, b)" or "Name(a, b)": tuples and newtype variants.
struct Tuple {
  std::string name;  // empty when none was written
  std::vector<Value> items;
  bool operator==(const Tuple&) const;
};
// "(x: 1)" or "Name(x: 1)": records and struct-like variants. Fields keep the order written.
struct Record {
  std::string name;
  std::vector<NamedField> fields;
  bool operator==(const Record&) const;
  // The first field of that name, or null.
  const Value* find(std::string_view field) const;
};

struct Value {
  using Data = std::variant<Unit, bool, Integer, Float, Char, String, Bytes, Identifier, Optional,
                            List, Map, Tuple, Record>;
  Data data;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&data);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(data);
  }
  bool operator==(const Value&) const;
};

struct MapEntry {
  Value key;
  Value value;
  bool operator==(const MapEntry&) const = default;
};
struct NamedField {
  std::string name;
  Value value;
  bool operator==(const NamedField&) const = default;
};

}  // namespace tesmo::notation
