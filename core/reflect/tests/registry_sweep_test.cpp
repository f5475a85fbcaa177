// Checks every registered reflection table of the core. Linked with the whole module, so every
// TESMO_REFLECT table is present.
#include <gtest/gtest.h>

#include "core/testing/registry_sweep.hpp"

namespace tesmo {
namespace {

TEST(RegistrySweep, IdsAndPathsAreUniqueAndHashedFromThePath) {
  ASSERT_GT(all_registered_types().size(), 15u);
  sweep_ids_and_paths();
}
TEST(RegistrySweep, FieldsFollowTheRules) { sweep_field_rules(); }
TEST(RegistrySweep, ForeignValuesAreRefusedAndChangeNothing) { sweep_foreign_values(); }
TEST(RegistrySweep, CopiesAndBothDebugFormsWork) { sweep_copies_and_debug_forms(); }
TEST(RegistrySweep, DefaultValuesRoundTripThroughBothVisitorForms) {
  size_t visited = 0;
  sweep_visit_round_trips(visited);
  EXPECT_GT(visited, 5u);
}

}  // namespace
}  // namespace tesmo
