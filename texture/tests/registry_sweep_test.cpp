// Checks every reflection table the texture module registers. Linked with the whole module, so
// every TESMO_REFLECT table is present.
#include <gtest/gtest.h>

#include "core/reflect/reflect.hpp"
#include "core/testing/registry_sweep.hpp"

namespace tesmo {
namespace {

TEST(RegistrySweep, IdsAndPathsAreUniqueAndHashedFromThePath) {
  // The texture, its kind with the four variants, its bytes, six enumerations and the options.
  size_t texture = 0;
  for (const TypeInfo* info : all_registered_types()) texture += info->assembly_name() == "tesmo-texture";
  ASSERT_GE(texture, 14u);
  sweep_ids_and_paths();
}
TEST(RegistrySweep, FieldsFollowTheRules) { sweep_field_rules(); }
TEST(RegistrySweep, ForeignValuesAreRefusedAndChangeNothing) { sweep_foreign_values(); }
TEST(RegistrySweep, CopiesAndBothDebugFormsWork) { sweep_copies_and_debug_forms(); }
TEST(RegistrySweep, DefaultValuesRoundTripThroughBothVisitorForms) {
  size_t visited = 0;
  sweep_visit_round_trips(visited);
  EXPECT_GE(visited, 1u);  // the texture's own stored form
}

}  // namespace
}  // namespace tesmo
