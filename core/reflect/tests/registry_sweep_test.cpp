// Checks every reflection table of the core and the modules below it. Linked with the whole module,
// so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// The two faulty fixtures below are there to show that the round trip catches them.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "", 16, 6, "tesmo_test::sweep_faults::StoresNothing",
                           "tesmo_test::sweep_faults::ReadsHalf")

#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

#include "core/reflect/reflect_visit.hpp"

namespace sweep_faults {
// A visit that stores nothing: its default reads back as itself all the same.
struct StoresNothing {
  float level = 1.0f;
  int32_t count = 2;
  tesmo::VisitResult visit(std::string_view name, tesmo::Visitor& visitor) {
    auto region = TESMO_TRY(visitor.enter_region(name));
    return {};
  }
};
// A visit that writes its fields but reads only the first.
struct ReadsHalf {
  float level = 1.0f;
  int32_t count = 2;
  tesmo::VisitResult visit(std::string_view name, tesmo::Visitor& visitor) {
    auto region = TESMO_TRY(visitor.enter_region(name));
    TESMO_TRY_VOID(tesmo::visit(level, "Level", visitor));
    if (visitor.is_reading()) return {};
    return tesmo::visit(count, "Count", visitor);
  }
};
}  // namespace sweep_faults

TESMO_DESCRIBE(sweep_faults::StoresNothing, "tesmo_test::sweep_faults::StoresNothing", "tesmo-test", "",
               TESMO_FIELD(level), TESMO_FIELD(count))
TESMO_DESCRIBE(sweep_faults::ReadsHalf, "tesmo_test::sweep_faults::ReadsHalf", "tesmo-test", "",
               TESMO_FIELD(level), TESMO_FIELD(count))
TESMO_REFLECT(sweep_faults::StoresNothing)
TESMO_REFLECT(sweep_faults::ReadsHalf)

namespace tesmo {
namespace {

// The failures the round trip of one type reports, as texts.
template <class T>
std::vector<std::string> round_trip_failures() {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    sweep_visit_round_trip(reflect_info<T>(), &detail::erased_visit<T>);
  }
  std::vector<std::string> out;
  for (int i = 0; i < results.size(); ++i) out.emplace_back(results.GetTestPartResult(i).message());
  return out;
}

TEST(RegistrySweepRoundTrip, CatchesVisitsThatLoseValues) {
  auto nothing = round_trip_failures<sweep_faults::StoresNothing>();
  ASSERT_EQ(nothing.size(), 1u);
  EXPECT_NE(nothing[0].find("values off their defaults are not stored"), std::string::npos) << nothing[0];
  // Once per visitor form.
  auto half = round_trip_failures<sweep_faults::ReadsHalf>();
  ASSERT_EQ(half.size(), 2u);
  for (const std::string& failure : half) EXPECT_NE(failure.find("Count<i32:5>"), std::string::npos) << failure;
}

}  // namespace
}  // namespace tesmo
