// Small described types the reflection tests work on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/reflect/describe.hpp"
#include "core/reflect/type_path.hpp"
#include "core/variable.hpp"

namespace fixture {

enum class Mode : uint8_t { Off, On };

// Starts as opaque black. The defaulted comparison lets a test check a whole colour at once.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct Stop {
  float location = 0.0f;
  Rgba color;
};

struct Ramp {
  std::vector<Stop> points;
};

// Carries one example of each field option set in its description below. The debug tests compare
// its full text, so a changed default or field order changes what they must expect.
struct Body {
  float radius = 0.5f;
  float physics2d = 0.0f;
  std::optional<int32_t> layer;
  std::string name = "body";
  float cache = 0.0f;  // hidden: not reflected, still printed
  uint32_t id = 7;     // read-only mark for editors only
  Mode mode = Mode::Off;
};

// Wraps a scalar, a record and a list in variables and keeps one plain record beside them, so
// tests can compare access with and without a variable in between.
struct Props {
  tesmo::InheritableVariable<float> speed{1.0f};
  tesmo::InheritableVariable<Ramp> ramp;
  tesmo::InheritableVariable<std::vector<int32_t>> list;
  Body body;
};

// by_number has no fixed iteration order, so a test with several entries in it should not depend
// on their sequence; by_name iterates sorted by key.
struct Tables {
  std::map<std::string, float> by_name;
  std::unordered_map<int32_t, Rgba> by_number;
  std::vector<std::vector<int32_t>> grid;
  std::array<uint32_t, 3> triple{1, 2, 3};
};

// A type the describe macros never see: the foreign value of the tests.
struct Unrelated {
  int64_t x = 0;
};

}  // namespace fixture

// Pairs each enumerator with its text; a Body in its default state prints its mode as "Off".
TESMO_DESCRIBE_ENUM(fixture::Mode, "tesmo_test::Mode", "tesmo-test", {fixture::Mode::Off, "Off"},
                    {fixture::Mode::On, "On"})
TESMO_DESCRIBE(fixture::Rgba, "tesmo_test::Rgba", "tesmo-test", "", TESMO_FIELD(r), TESMO_FIELD(g),
               TESMO_FIELD(b), TESMO_FIELD(a))
TESMO_DESCRIBE(fixture::Stop, "tesmo_test::Stop", "tesmo-test", "", TESMO_FIELD(location),
               TESMO_FIELD(color))
TESMO_DESCRIBE(fixture::Ramp, "tesmo_test::Ramp", "tesmo-test", " A ramp of colours.",
               TESMO_FIELD(points))
TESMO_DESCRIBE(fixture::Body, "tesmo_test::shape::Body", "tesmo-test", "",
               TESMO_FIELD(radius, .description = " Radius.", .min = 0.001, .step = 0.05),
               TESMO_FIELD(physics2d), TESMO_FIELD(layer),
               TESMO_FIELD(name, .display = "Body Name"), TESMO_FIELD(cache, .hidden = true),
               TESMO_FIELD(id, .read_only = true), TESMO_FIELD(mode))
TESMO_DESCRIBE(fixture::Props, "tesmo_test::Props", "tesmo-test", "", TESMO_FIELD(speed),
               TESMO_FIELD(ramp), TESMO_FIELD(list), TESMO_FIELD(body))
template <>
struct tesmo::DerivedTypes<fixture::Props> {
  // Names Body as the one derived type of Props. The specialization has to be seen before anything
  // instantiates DerivedTypes for Props.
  static constexpr std::array<TypeId, 1> value{type_id_of<fixture::Body>()};
};
TESMO_DESCRIBE(fixture::Tables, "tesmo_test::Tables", "tesmo-test", "", TESMO_FIELD(by_name),
               TESMO_FIELD(by_number), TESMO_FIELD(grid), TESMO_FIELD(triple))

namespace fixture {
// Exposure below covers the three alternative shapes: this record, a bare float as the positional
// one and std::monostate as the empty one.
struct AutoExposure {
  float min_luminance = 0.1f;
  float max_luminance = 2.0f;
};
using Exposure = std::variant<AutoExposure, float, std::monostate>;
}  // namespace fixture
// The alternative names after the doc text go by position, "Auto" for the record, "Manual" for the
// float and "Off" for std::monostate, so they must follow the order of the std::variant.
TESMO_DESCRIBE(fixture::AutoExposure, "tesmo_test::AutoExposure", "tesmo-test", "",
               TESMO_FIELD(min_luminance, .min = 0.0, .step = 0.1), TESMO_FIELD(max_luminance))
TESMO_DESCRIBE_VARIANT(fixture::Exposure, "tesmo_test::Exposure", "tesmo-test", "", "Auto",
                       "Manual", "Off")
