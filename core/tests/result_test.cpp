/*
 * Checks the value-or-error type with its early-return macro, and the descriptions attached to
 * structs and enums. Sample and Mode exist only to give the description macros something to work
 * on.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/reflect/describe.hpp"

namespace tesmo {
namespace {

Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return Err{std::string("not a digit")};
  return c - '0';
}

Result<int, std::string> sum_digits(char a, char b) {
  // On an error TESMO_TRY returns it from this function at once, so b is not parsed when a is bad.
  // With '3' and 'x' the first line yields 3 and the second leaves with "not a digit".
  int x = TESMO_TRY(parse_digit(a));
  int y = TESMO_TRY(parse_digit(b));
  return x + y;
}

TEST(Result, ValueErrorAndPropagation) {
  EXPECT_EQ(sum_digits('3', '4').value(), 7);
  auto bad = sum_digits('3', 'x');
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error(), "not a digit");
  EXPECT_EQ(bad.value_or(-1), -1);
  // Same value and error type stays unambiguous.
  Result<std::string, std::string> ok = std::string("v");
  EXPECT_TRUE(ok.is_ok());
  // With no value to hold, a default-constructed result counts as success.
  Result<void, int> nothing;
  EXPECT_TRUE(nothing.is_ok());
  Result<void, int> failed = Err{5};
  EXPECT_EQ(failed.error(), 5);
}

TEST(ResultDeathTest, ValueOfErrorStops) {
  Result<int, std::string> bad = Err{std::string("e")};
  // The pattern is a regular expression, so the parentheses are escaped to match literally.
  EXPECT_DEATH((void)bad.value(), "called value\\(\\) on an error result");
}

struct Sample {
  int some_value = 1;
  float other = 2;
};
enum class Mode { First, Second };

}  // namespace
}  // namespace tesmo

// The macros stand outside the namespace, which is closed before them and reopened after, so they
// name the types in full.
TESMO_DESCRIBE(tesmo::Sample, "tesmo_core::Sample", "tesmo-core", "",
               TESMO_FIELD(some_value, .description = " a value"),
               TESMO_FIELD(other, .read_only = true, .key = "Other"))
TESMO_DESCRIBE_ENUM(tesmo::Mode, "tesmo_core::Mode", "tesmo-core", {tesmo::Mode::First, "First"},
                    {tesmo::Mode::Second, "Second"})

namespace tesmo {
namespace {
TEST(Describe, FieldsInOrderAndEnumNames) {
  Sample s;
  std::string names;
  // The callback is generic because the fields differ in type, int and float here.
  for_each_field<Sample>([&](const auto& f) {
    names += std::string(f.name) + ";";
    (void)f.get(s);
  });
  EXPECT_EQ(names, "some_value;other;");
  EXPECT_EQ(enum_name(Mode::Second), "Second");
  EXPECT_EQ(enum_from_name<Mode>("First"), Mode::First);
  EXPECT_FALSE(enum_from_name<Mode>("Third").has_value());
  EXPECT_EQ(TypeMeta<Sample>::type_path, "tesmo_core::Sample");
  EXPECT_EQ(TypeMeta<Sample>::package, "tesmo-core");
  EXPECT_EQ(TypeMeta<Sample>::description, "");
  EXPECT_EQ(EnumMeta<Mode>::type_path, "tesmo_core::Mode");
  EXPECT_EQ(EnumMeta<Mode>::package, "tesmo-core");
}
}  // namespace
}  // namespace tesmo
