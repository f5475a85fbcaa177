/*
 * Builds, reads and compares tagged JSON values. A factory starts from a null value, sets the kind
 * and fills the one field that belongs to it; the other fields keep their defaults. The accessors
 * here test the kind before they touch a field, so a mismatch yields nothing instead of a default.
 */
#include "game/city/json.hpp"

namespace ravonta {

JsonValue JsonValue::boolean(bool value) {
  JsonValue v;
  v.kind_ = Kind::Bool;
  v.bool_ = value;
  return v;
}

JsonValue JsonValue::unsigned_integer(uint64_t value) {
  JsonValue v;
  v.kind_ = Kind::Unsigned;
  v.unsigned_ = value;
  return v;
}

JsonValue JsonValue::signed_integer(int64_t value) {
  JsonValue v;
  v.kind_ = Kind::Signed;
  v.signed_ = value;
  return v;
}

JsonValue JsonValue::floating(double value) {
  JsonValue v;
  v.kind_ = Kind::Float;
  v.float_ = value;
  return v;
}

JsonValue JsonValue::string(std::string value) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.text_ = std::move(value);
  return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::object(Members members) {
  JsonValue v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

// Integers beyond 2^53 may be rounded to the nearest double.
std::optional<double> JsonValue::as_number() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(unsigned_);
    case Kind::Signed: return static_cast<double>(signed_);
    case Kind::Float: return float_;
    default: return std::nullopt;
  }
}

// These three return pointers into this value, which end with it or when it is assigned anew.
const std::string* JsonValue::as_string() const { return kind_ == Kind::String ? &text_ : nullptr; }
const std::vector<JsonValue>* JsonValue::as_array() const { return kind_ == Kind::Array ? &items_ : nullptr; }
const JsonValue::Members* JsonValue::as_object() const { return kind_ == Kind::Object ? &members_ : nullptr; }

// The search runs backwards so that the last of two equal keys is found first.
const JsonValue* JsonValue::member(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// Kinds must match before contents count: unsigned 1 differs from floating 1.0. Objects compare as
// lists, so member order and repeated keys matter.
bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null: return true;
    case JsonValue::Kind::Bool: return a.bool_ == b.bool_;
    case JsonValue::Kind::Unsigned: return a.unsigned_ == b.unsigned_;
    case JsonValue::Kind::Signed: return a.signed_ == b.signed_;
    case JsonValue::Kind::Float: return a.float_ == b.float_;
    case JsonValue::Kind::String: return a.text_ == b.text_;
    case JsonValue::Kind::Array: return a.items_ == b.items_;
    case JsonValue::Kind::Object: return a.members_ == b.members_;
  }
  return false;
}

}  // namespace ravonta
