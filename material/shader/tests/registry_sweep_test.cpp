// Checks every reflection table registered with the shader records linked in (the material
// module's and those of the modules below it).
#include <gtest/gtest.h>

#include "core/reflect/reflect.hpp"
#include "core/testing/registry_sweep.hpp"

namespace tesmo {
namespace {

TEST(ShaderRegistrySweep, IdsAndPathsAreUniqueAndHashedFromThePath) {
  // The shader, its definition, passes and sources at least.
  size_t material = 0;
  for (const TypeInfo* info : all_registered_types()) material += info->assembly_name() == "tesmo-material";
  ASSERT_GE(material, 4u);
  sweep_ids_and_paths();
}
TEST(ShaderRegistrySweep, FieldsFollowTheRules) { sweep_field_rules(); }
TEST(ShaderRegistrySweep, ForeignValuesAreRefusedAndChangeNothing) { sweep_foreign_values(); }
TEST(ShaderRegistrySweep, CopiesAndBothDebugFormsWork) { sweep_copies_and_debug_forms(); }
TEST(ShaderRegistrySweep, DefaultValuesRoundTripThroughBothVisitorForms) {
  size_t visited = 0;
  sweep_visit_round_trips(visited);
}

}  // namespace
}  // namespace tesmo
