#include "core/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tesmo {
namespace {

// Reads to_chars' scientific form of a finite, non-zero |value| ("d[.ddd]e<sign><digits>") as
// its digits (at most 17) and `point` as in ShortestDecimal, giving the digit count.
int read_scientific(const char* c, const char* end, char (&digits)[24], int& point) {
  int n = 0;
  for (; c < end && *c != 'e'; ++c)
    if (*c != '.') digits[n++] = *c;
  ++c;  // 'e'
  bool negative = *c == '-';
  ++c;  // the exponent always has a sign
  int exponent = 0;
  for (; c < end; ++c) exponent = exponent * 10 + (*c - '0');
  point = (negative ? -exponent : exponent) + 1;
  return n;
}

// The shortest round-trip digits of a finite, non-zero |value|: scientific form with no
// precision gives exactly those digits.
template <class T>
int shortest_digits(T value, char (&digits)[24], int& point) {
  char buf[48];
  char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific).ptr;
  return read_scientific(buf, end, digits, point);
}

template <class T>
ShortestDecimal shortest_impl(T value) {
  ShortestDecimal out;
  out.negative = std::signbit(value);
  if (value == 0) {
    out.digits = "0";
    out.point = 1;
    return out;
  }
  char digits[24];
  int n = shortest_digits(value, digits, out.point);
  out.digits.assign(digits, static_cast<size_t>(n));
  return out;
}

// Digits d1..dn with value 0.d1..dn x 10^point laid out at `o`, never with an exponent.
char* lay_out_digits(char* o, const char* digits, int n, int point, WholeForm whole) {
  if (point <= 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -point; ++i) *o++ = '0';
    for (int i = 0; i < n; ++i) *o++ = digits[i];
  } else if (point >= n) {
    for (int i = 0; i < n; ++i) *o++ = digits[i];
    for (int i = n; i < point; ++i) *o++ = '0';
    if (whole == WholeForm::WithPoint) {
      *o++ = '.';
      *o++ = '0';
    }
  } else {
    for (int i = 0; i < point; ++i) *o++ = digits[i];
    *o++ = '.';
    for (int i = point; i < n; ++i) *o++ = digits[i];
  }
  return o;
}

char* write_word(char* o, std::string_view word) {
  for (char c : word) *o++ = c;
  return o;
}

// Below this every whole number is exact, so its exact digits are also its shortest ones.
template <class T>
constexpr T EXACT_WHOLE_LIMIT = T(uint64_t{1} << std::numeric_limits<T>::digits);

// to_chars' shortest form is mostly positional already: any value with a fraction, and whole
// numbers below the exact limit. It is used as it stands there, and laid out again only when it
// took an exponent or a large whole number came out with its exact digits (1e20f as
// 100000002004087734272) rather than its shortest ones followed by zeros.
template <class T>
char* write_positional_impl(char* out, T value, WholeForm whole) {
  if (std::isnan(value)) return write_word(out, "NaN");
  if (std::isinf(value)) return write_word(out, value < 0 ? "-inf" : "inf");
  char* end = std::to_chars(out, out + MAX_POSITIONAL_TEXT, value).ptr;
  char* body = out + (*out == '-' ? 1 : 0);
  bool has_point = false;
  const char* c = body;
  for (; c < end && *c != 'e'; ++c) has_point |= *c == '.';
  if (c == end) {
    if (has_point) return end;
    if (std::fabs(value) < EXACT_WHOLE_LIMIT<T>) {
      if (whole == WholeForm::WithPoint) end = write_word(end, ".0");
      return end;
    }
    end = std::to_chars(body, out + MAX_POSITIONAL_TEXT, std::fabs(value),
                        std::chars_format::scientific).ptr;
  }
  char digits[24];
  int point = 1;
  int n = read_scientific(body, end, digits, point);
  return lay_out_digits(body, digits, n, point, whole);
}

template <class T>
std::string positional_impl(T value, WholeForm whole) {
  char buf[MAX_POSITIONAL_TEXT];
  return std::string(buf, write_positional_impl(buf, value, whole));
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
char* write_positional_text(char* out, float value, WholeForm whole) {
  return write_positional_impl(out, value, whole);
}
char* write_positional_text(char* out, double value, WholeForm whole) {
  return write_positional_impl(out, value, whole);
}
std::optional<float> parse_float_text(std::string_view text) { return parse_impl<float>(text); }
std::optional<double> parse_double_text(std::string_view text) { return parse_impl<double>(text); }

}  // namespace tesmo
