// The parameter container: lookup by name over a lazily rebuilt index, its marking through
// reflection, its stored form and its value semantics.
#include <limits>

#include <gtest/gtest.h>

#include "animation/machine/parameter_meta.hpp"
#include "animation/testing/fixtures.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo {
namespace {

TEST(ParameterContainer, FindsTheLastDefinitionOfAName) {
  ParameterContainer c;
  EXPECT_EQ(c.get("speed"), nullptr);
  c.add("speed", weight_parameter(1.0f));
  ASSERT_NE(c.get("speed"), nullptr);
  EXPECT_EQ(*c.get("speed"), weight_parameter(1.0f));
  EXPECT_EQ(c.get("Speed"), nullptr);

  c.add("a", rule_parameter(true));
  c.add("a", rule_parameter(false));
  EXPECT_EQ(c.definitions().size(), 3u);
  EXPECT_EQ(*c.get("a"), rule_parameter(false));

  // Setting replaces the value the name finds, kind included, in place.
  c.set("a", index_parameter(3));
  EXPECT_EQ(c.definitions().size(), 3u);
  EXPECT_EQ(c.definitions()[2].value, index_parameter(3));
  EXPECT_EQ(c.definitions()[1].value, rule_parameter(true));
  c.set("new", sampling_point_parameter({0.5f, -1.0f}));
  EXPECT_EQ(*c.get("new"), sampling_point_parameter({0.5f, -1.0f}));
}

TEST(ParameterContainer, TheLookupIsRebuiltOnlyAfterTheListChanged) {
  ParameterContainer c;
  c.add("x", weight_parameter(0.5f));
  EXPECT_TRUE(c.lookup_is_dirty());
  (void)c.get("x");
  EXPECT_FALSE(c.lookup_is_dirty());
  *c.get_mut("x") = weight_parameter(2.0f);  // a value replaced in place keeps the positions
  EXPECT_FALSE(c.lookup_is_dirty());

  // Read-only reflection leaves the lookup alone; any access for writing marks it first.
  const TypeInfo& info = reflect_info<ParameterContainer>();
  info.fields(&c, [](std::span<const FieldEntry>) {});
  info.field(&c, "parameters", [](std::optional<ReflectCRef>) {});
  EXPECT_FALSE(c.lookup_is_dirty());
  info.field_mut(&c, "nothing", [](std::optional<ReflectRef> f) { EXPECT_FALSE(f); });
  EXPECT_TRUE(c.lookup_is_dirty());
  (void)c.get("x");
  info.fields_mut(&c, [](std::span<const FieldEntryMut>) {});
  EXPECT_TRUE(c.lookup_is_dirty());
  (void)c.get("x");

  // Replacing the list whole through reflection: the next lookup sees the new list.
  std::vector<ParameterDefinition> other{{"y", rule_parameter(true)}};
  info.set_field(&c, "parameters", ReflectBox::make(other), [](SetFieldResult r) { EXPECT_TRUE(r.is_ok()); });
  EXPECT_EQ(c.get("x"), nullptr);
  EXPECT_EQ(*c.get("y"), rule_parameter(true));
}

TEST(ParameterContainer, AReadContainerFindsItsParametersByName) {
  ParameterContainer stored;
  stored.add("Run", rule_parameter(true));
  stored.add("Blend", weight_parameter(0.25f));
  for (bool binary : {true, false}) {
    Visitor reader = testing::round_trip([&](Visitor& v) { ASSERT_TRUE(stored.visit("P", v).is_ok()); }, binary);
    ParameterContainer read;
    (void)read.get("anything");  // a clean, empty lookup before the read
    ASSERT_TRUE(read.visit("P", reader).is_ok());
    EXPECT_TRUE(read.lookup_is_dirty());
    EXPECT_EQ(*read.get("Blend"), weight_parameter(0.25f));
    EXPECT_EQ(read, stored);
  }
}

TEST(ParameterContainer, ListsDifferingByANaNWeightAreNotEqual) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ParameterContainer a, b;
  a.add("w", weight_parameter(nan));
  b.add("w", weight_parameter(nan));
  EXPECT_FALSE(a == b);
  ParameterContainer c, d;
  c.add("w", weight_parameter(1.0f));
  d.add("w", weight_parameter(nan));
  EXPECT_FALSE(c == d);
  ParameterContainer e = c;  // a copy takes the list, the lookup and its flag
  EXPECT_TRUE(e == c);
  EXPECT_EQ(e.lookup_is_dirty(), c.lookup_is_dirty());
}

TEST(ParameterContainer, DebugTextShowsTheWrapperAndTheLookup) {
  ParameterContainer c;
  c.add("Run", rule_parameter(false));
  EXPECT_EQ(debug_text_of(c),
            "ParameterContainer { parameters: Wrapper { parameters: [ParameterDefinition { name: \"Run\", value: "
            "Rule(false) }], dirty: true }, lookup: RefCell { value: {} } }");
  (void)c.get("Run");
  EXPECT_EQ(debug_text_of(c),
            "ParameterContainer { parameters: Wrapper { parameters: [ParameterDefinition { name: \"Run\", value: "
            "Rule(false) }], dirty: false }, lookup: RefCell { value: {\"Run\": 0} } }");
  EXPECT_EQ(debug_text_of(index_parameter(0)), "Index(0)");
  EXPECT_EQ(debug_text_of(sampling_point_parameter({0.0f, 1.0f})), "SamplingPoint([[0.0, 1.0]])");
}

}  // namespace
}  // namespace tesmo
