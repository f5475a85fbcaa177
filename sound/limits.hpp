// What the mix takes of the values that callers set directly on buses, effects and sources. A
// value that is not a finite number is refused: the last good one stays in force. A finite one
// outside its range acts as the nearest end of the range. Either is logged once, and again only
// after the value has been good in between.
#pragma once

#include <string>

namespace tesmo {

// The largest gain in the mix (+60 dB), for buses, attenuations, a reverb's dry and wet parts
// and sources.
inline constexpr float MAX_MIX_GAIN = 1000.0f;
// Every stage of a bus (what is rendered into it, what each effect leaves) is held within this
// and a sample that is not finite is silenced: no chain of gains, each in range, can then
// overflow a float, and no effect keeps a state that is not finite.
inline constexpr float MAX_MIX_SAMPLE = 1e6f;

class CheckedValue {
 public:
  explicit CheckedValue(float initial) : good_(initial) {}

  // The value in force for `value`; `subject()` gives what the log line calls it ("Audio bus
  // \"Fx\": gain") and is only asked for when there is something to log.
  template <class Subject>
  float check(float value, float min, float max, Subject&& subject) {
    if (value >= min && value <= max) [[likely]] {
      good_ = value;
      reported_ = false;
      return value;
    }
    return reported_ ? fallback(value, min, max) : report(value, min, max, subject());
  }

 private:
  float fallback(float value, float min, float max);
  float report(float value, float min, float max, const std::string& subject);

  float good_;
  bool reported_ = false;
};

// "3.4028235e+38", "1e-40", "nan": the shortest text that reads back to the value.
std::string value_text(float value);

}  // namespace tesmo
