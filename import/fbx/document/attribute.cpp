#include "import/fbx/document/attribute.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/float_text.hpp"
#include "core/utf8.hpp"

namespace tesmo {
namespace {

// Rust-style `as` casts: NaN is 0, out-of-range values stop at the type's limits.
template <class I, class F>
I saturating_cast(F v) {
  if (std::isnan(v)) return 0;
  constexpr F lo = F(std::numeric_limits<I>::min());
  // The largest value of I is not exactly representable in F; 2^(bits-1) is, and anything at
  // or above it saturates.
  constexpr F hi_exclusive = -lo;
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi_exclusive) return std::numeric_limits<I>::max();
  return I(v);
}

// An optional "+" or "-" then decimal digits, nothing else; out of range fails.
template <class I>
std::optional<I> parse_integer(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') {
    ++first;
    // "+-5" must fail: from_chars would take the minus.
    if (first != last && *first == '-') return std::nullopt;
  }
  I value{};
  auto [end, ec] = std::from_chars(first, last, value, 10);
  if (ec != std::errc{} || end != last) return std::nullopt;
  return value;
}

const char* target_name(float*) { return "f32"; }
const char* target_name(double*) { return "f64"; }
const char* target_name(int32_t*) { return "i32"; }
const char* target_name(int64_t*) { return "i64"; }

template <class T>
std::string string_failure(const std::string& text) {
  return "Unable to convert string " + text + " to " + target_name(static_cast<T*>(nullptr));
}
// Written out whole: gcc 12 takes a text joined from parts, once moved into the error, for one
// that may overrun the string's inline buffer, and warns wherever the join is inlined.
template <class T>
std::string raw_failure() {
  if constexpr (std::is_same_v<T, float>) return "Unable to convert raw data to f32";
  else if constexpr (std::is_same_v<T, double>) return "Unable to convert raw data to f64";
  else if constexpr (std::is_same_v<T, int32_t>) return "Unable to convert raw data to i32";
  else return "Unable to convert raw data to i64";
}

template <class T>
Result<T, std::string> parse_text(const std::string& text) {
  std::optional<T> parsed;
  if constexpr (std::is_same_v<T, float>)
    parsed = parse_float_text(text);
  else if constexpr (std::is_same_v<T, double>)
    parsed = parse_double_text(text);
  else
    parsed = parse_integer<T>(text);
  if (!parsed) return Err{string_failure<T>(text)};
  return *parsed;
}

template <class T>
Result<T, std::string> convert(const FbxAttribute::Value& value) {
  switch (value.index()) {
    case 0: {
      double v = std::get<0>(value);
      if constexpr (std::is_floating_point_v<T>) return T(v);
      else return saturating_cast<T>(v);
    }
    case 1: {
      float v = std::get<1>(value);
      if constexpr (std::is_floating_point_v<T>) return T(v);
      else return saturating_cast<T>(v);
    }
    case 2:
      return T(std::get<2>(value));
    case 3:
      // To i32 this keeps the low 32 bits, like a cast.
      return T(std::get<3>(value));
    case 4:
      return T(std::get<4>(value) ? 1 : 0);
    case 5:
      return parse_text<T>(std::get<5>(value));
    default:
      return Err{raw_failure<T>()};
  }
}

}  // namespace

Result<float, std::string> FbxAttribute::as_f32() const { return convert<float>(value_); }
Result<double, std::string> FbxAttribute::as_f64() const { return convert<double>(value_); }
Result<int32_t, std::string> FbxAttribute::as_i32() const { return convert<int32_t>(value_); }
Result<int64_t, std::string> FbxAttribute::as_i64() const { return convert<int64_t>(value_); }

std::string FbxAttribute::as_string() const {
  switch (value_.index()) {
    case 0:
      return positional_text(std::get<0>(value_));
    case 1:
      return positional_text(std::get<1>(value_));
    case 2:
      return std::to_string(std::get<2>(value_));
    case 3:
      return std::to_string(std::get<3>(value_));
    case 4:
      return std::get<4>(value_) ? "true" : "false";
    case 5:
      return std::get<5>(value_);
    default:
      return decode_utf8_lossy(std::get<6>(value_));
  }
}

}  // namespace tesmo
