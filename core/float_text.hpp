// Float text: the shortest decimal digits that read back to the same value, laid out
// positionally (never with an exponent). The visitor's text form, the debug text and the
// notation each lay these digits out in their own way on top of this core.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tesmo {

// A finite value as sign, shortest digits and the place of the decimal point:
// value = 0.d1 d2 ... dn x 10^point. Zero has digits "0" and point 1.
struct ShortestDecimal {
  bool negative = false;
  std::string digits;
  int point = 1;
};

// Only for finite values.
ShortestDecimal shortest_decimal(float value);
ShortestDecimal shortest_decimal(double value);

enum class WholeForm {
  Bare,       // one is "1"
  WithPoint,  // one is "1.0"
};

// The positional text of a finite value: 1e20 is a 1 and twenty zeros, one millionth is
// 0.000001, negative zero is "-0" (or "-0.0"). Non-finite values give "NaN", "inf" and "-inf";
// layouts that spell them differently test for them first.
std::string positional_text(float value, WholeForm whole = WholeForm::Bare);
std::string positional_text(double value, WholeForm whole = WholeForm::Bare);

// The widest positional text: a double's smallest subnormal is "-0.", 323 zeros and a 5.
inline constexpr size_t MAX_POSITIONAL_TEXT = 400;
// positional_text() written at `out`, which has room for MAX_POSITIONAL_TEXT characters; gives
// the end. Writers building one large text use it to skip a string per value.
char* write_positional_text(char* out, float value, WholeForm whole = WholeForm::Bare);
char* write_positional_text(char* out, double value, WholeForm whole = WholeForm::Bare);

// Parses an optional sign, then decimal digits with an optional point (at least one digit
// before or after it) and an optional exponent ("e"/"E", optional sign, digits), or one of the
// words inf, infinity and nan in any case. Nothing may follow. Gives the correctly rounded value.
std::optional<float> parse_float_text(std::string_view text);
std::optional<double> parse_double_text(std::string_view text);

}  // namespace tesmo
