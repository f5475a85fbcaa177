// Checks every reflection table the resource module registers. Linked with the whole module, so
// every TESMO_REFLECT table is present.
#include <gtest/gtest.h>

#include "core/reflect/reflect.hpp"
#include "core/testing/registry_sweep.hpp"

namespace tesmo {
namespace {

TEST(RegistrySweep, IdsAndPathsAreUniqueAndHashedFromThePath) {
  // The handle, its block, the header, the state with its parts and the payload wrapper.
  size_t resource = 0;
  for (const TypeInfo* info : all_registered_types()) resource += info->assembly_name() == "tesmo-resource";
  ASSERT_GE(resource, 7u);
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
