// FbxAttribute: one typed value of an FBX record. The binary reader gives every kind, the ASCII
// reader only texts; whoever wants a number converts through as_f32 and its siblings, so both
// encodings go through the same steps after the reader.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace tesmo {

class FbxAttribute {
 public:
  // The variant's index is the kind's tag.
  enum class Kind : uint8_t { Double, Float, Integer, Long, Bool, String, RawData };
  using Value = std::variant<double, float, int32_t, int64_t, bool, std::string, std::vector<uint8_t>>;

  FbxAttribute() = default;
  explicit FbxAttribute(Value value) : value_(std::move(value)) {}

  static FbxAttribute f64(double v) { return FbxAttribute(Value(std::in_place_index<0>, v)); }
  static FbxAttribute f32(float v) { return FbxAttribute(Value(std::in_place_index<1>, v)); }
  static FbxAttribute i32(int32_t v) { return FbxAttribute(Value(std::in_place_index<2>, v)); }
  static FbxAttribute i64(int64_t v) { return FbxAttribute(Value(std::in_place_index<3>, v)); }
  static FbxAttribute boolean(bool v) { return FbxAttribute(Value(std::in_place_index<4>, v)); }
  static FbxAttribute string(std::string v) { return FbxAttribute(Value(std::in_place_index<5>, std::move(v))); }
  static FbxAttribute raw(std::vector<uint8_t> v) { return FbxAttribute(Value(std::in_place_index<6>, std::move(v))); }

  Kind kind() const { return Kind(value_.index()); }
  const Value& value() const { return value_; }
  // The text of a String, the bytes of RawData; null for other kinds.
  const std::string* if_string() const { return std::get_if<5>(&value_); }
  const std::vector<uint8_t>* if_raw() const { return std::get_if<6>(&value_); }

  // Numbers convert as a cast would (floats to integers truncate toward zero and saturate,
  // NaN gives 0; a Long gives its low 32 bits to as_i32); texts are parsed; raw data fails.
  Result<float, std::string> as_f32() const;
  Result<double, std::string> as_f64() const;
  Result<int32_t, std::string> as_i32() const;
  Result<int64_t, std::string> as_i64() const;
  // Never fails: numbers in their shortest decimal text, "true"/"false", raw data as UTF-8 with
  // every invalid sequence replaced.
  std::string as_string() const;

  bool operator==(const FbxAttribute&) const = default;

 private:
  Value value_;
};

}  // namespace tesmo
