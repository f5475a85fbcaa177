// Checks every reflection table the graphics module registers. Linked with the whole module, so
// every TESMO_REFLECT table is present.
#include <gtest/gtest.h>

#include "core/reflect/reflect.hpp"
#include "core/testing/registry_sweep.hpp"

namespace tesmo {
namespace {

TEST(RegistrySweep, IdsAndPathsAreUniqueAndHashedFromThePath) {
  // Every described graphics type and the alternatives of both kind variants.
  size_t graphics = 0;
  for (const TypeInfo* info : all_registered_types()) graphics += info->assembly_name() == "tesmo-graphics";
  ASSERT_GE(graphics, 42u);
  sweep_ids_and_paths();
}
TEST(RegistrySweep, FieldsFollowTheRules) { sweep_field_rules(); }
TEST(RegistrySweep, ForeignValuesAreRefusedAndChangeNothing) { sweep_foreign_values(); }
TEST(RegistrySweep, CopiesAndBothDebugFormsWork) { sweep_copies_and_debug_forms(); }
TEST(RegistrySweep, DefaultValuesRoundTripThroughBothVisitorForms) {
  size_t visited = 0;
  sweep_visit_round_trips(visited);
}

}  // namespace
}  // namespace tesmo
