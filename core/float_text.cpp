#include "core/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace tesmo {
namespace {

template <class T>
ShortestDecimal shortest_impl(T value) {
  ShortestDecimal out;
  out.negative = std::signbit(value);
  if (value == 0) {
    out.digits = "0";
    out.point = 1;
    return out;
  }
  // Scientific form with no precision gives the shortest digits that round-trip in T.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  for (char c : mantissa)
    if (c != '.') out.digits += c;
  out.point = exponent + 1;
  return out;
}

template <class T>
std::string positional_impl(T value, WholeForm whole) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  ShortestDecimal d = shortest_impl(value);
  std::string out;
  if (d.negative) out += '-';
  int n = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.point - n), '0');
    if (whole == WholeForm::WithPoint) out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.point), std::string::npos);
  }
  return out;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Checks the grammar first: std::from_chars alone would also take "nan(...)" and hex forms.
template <class T>
std::optional<T> parse_impl(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignore_case(body, "inf") || equals_ignore_case(body, "infinity"))
    return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  if (equals_ignore_case(body, "nan")) {
    T nan = std::numeric_limits<T>::quiet_NaN();
    return negative ? -nan : nan;
  }
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  T value{};
  auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Out of range (overflow, and in some library versions subnormal results) still has a
  // correctly rounded value: strto* gives it. The grammar is already checked, and the engine
  // never changes the C locale, so strto* reads exactly what was validated.
  if (res.ec == std::errc::result_out_of_range) {
    std::string copy(body);
    if constexpr (std::is_same_v<T, float>)
      value = std::strtof(copy.c_str(), nullptr);
    else
      value = std::strtod(copy.c_str(), nullptr);
  } else if (res.ec != std::errc{} || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

ShortestDecimal shortest_decimal(float value) { return shortest_impl(value); }
ShortestDecimal shortest_decimal(double value) { return shortest_impl(value); }
std::string positional_text(float value, WholeForm whole) { return positional_impl(value, whole); }
std::string positional_text(double value, WholeForm whole) { return positional_impl(value, whole); }
std::optional<float> parse_float_text(std::string_view text) { return parse_impl<float>(text); }
std::optional<double> parse_double_text(std::string_view text) { return parse_impl<double>(text); }

}  // namespace tesmo
