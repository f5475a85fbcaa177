// The registry sweep: checks every registered reflection table for the invariants that catch
// transcription faults in type descriptions (unique paths and ids, display names by the rule,
// exact lookup, foreign values refused and the value unchanged, copies and both debug forms,
// values moved off their defaults through both visitor forms). A module's sweep test links the
// module whole so every table is present, then calls these.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/reflect/visit_hook.hpp"

namespace tesmo {
class TypeInfo;

std::vector<const TypeInfo*> all_registered_types();
void sweep_ids_and_paths();
void sweep_field_rules();
void sweep_foreign_values();
void sweep_copies_and_debug_forms();
// Counts in `visited` the types that have a visit. Types named in `own_tests` are left to their
// own tests: their stored fields are checked against each other on reading (a vertex size against
// its layout), so moving each part off its default alone makes a value no file can hold, or their
// reading needs more than a bare visitor (a resource manager on its blackboard).
void sweep_visit_round_trips(size_t& visited, std::initializer_list<std::string_view> own_tests = {});
// The round trips of one type through the given visit: its default, and a value whose plain
// parts were moved off their defaults, through both visitor forms.
void sweep_visit_round_trip(const TypeInfo& info, ErasedVisit visit);
// How many registered tables report this package; every package when it is empty.
size_t registered_in_package(std::string_view package);

}  // namespace tesmo

// A module's whole sweep as five tests of the suite SUITE. At least AT_LEAST tables of PACKAGE
// ("" for any) and VISITED types with a visit must be registered, so a module whose tables were
// dropped by the linker fails here instead of passing an empty sweep. Type paths after VISITED
// are left to their own tests (see sweep_visit_round_trips).
#define TESMO_REGISTRY_SWEEP_TESTS(SUITE, PACKAGE, AT_LEAST, VISITED, ...)                   \
  TEST(SUITE, IdsAndPathsAreUniqueAndHashedFromThePath) {                                     \
    ASSERT_GE(::tesmo::registered_in_package(PACKAGE), static_cast<size_t>(AT_LEAST));       \
    ::tesmo::sweep_ids_and_paths();                                                           \
  }                                                                                           \
  TEST(SUITE, FieldsFollowTheRules) { ::tesmo::sweep_field_rules(); }                         \
  TEST(SUITE, ForeignValuesAreRefusedAndChangeNothing) { ::tesmo::sweep_foreign_values(); }   \
  TEST(SUITE, CopiesAndBothDebugFormsWork) { ::tesmo::sweep_copies_and_debug_forms(); }       \
  TEST(SUITE, ValuesOffTheirDefaultsRoundTripThroughBothVisitorForms) {                       \
    size_t visited = 0;                                                                       \
    ::tesmo::sweep_visit_round_trips(visited, {__VA_ARGS__});                                 \
    EXPECT_GE(visited, static_cast<size_t>(VISITED));                                         \
  }

namespace tesmo {

}  // namespace tesmo
