// The free-form JSON values of the model metadata (the entries of a model's "ramps" list): a
// small tree of our own, so the metadata reader can report its errors with exact places and the
// city can read members without a JSON library in its headers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravonta {

class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  using Members = std::vector<std::pair<std::string, JsonValue>>;

  JsonValue() = default;
  static JsonValue boolean(bool value);
  static JsonValue unsigned_integer(uint64_t value);
  static JsonValue signed_integer(int64_t value);
  static JsonValue floating(double value);
  static JsonValue string(std::string value);
  static JsonValue array(std::vector<JsonValue> items);
  static JsonValue object(Members members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_number() const { return kind_ == Kind::Unsigned || kind_ == Kind::Signed || kind_ == Kind::Float; }
  bool as_bool() const { return bool_; }
  // Any number through a 64-bit float; nothing for the other kinds.
  std::optional<double> as_number() const;
  // The text of a string value, or nothing.
  const std::string* as_string() const;
  const std::vector<JsonValue>* as_array() const;
  const Members* as_object() const;
  // The member of an object; with a key given twice, the later value counts.
  const JsonValue* member(std::string_view key) const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  uint64_t unsigned_ = 0;
  int64_t signed_ = 0;
  double float_ = 0.0;
  std::string text_;
  std::vector<JsonValue> items_;
  Members members_;
};

}  // namespace ravonta
