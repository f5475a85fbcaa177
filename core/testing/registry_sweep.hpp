// The registry sweep: checks every registered reflection table for the invariants that catch
// transcription faults in type descriptions (unique paths and ids, display names by the rule,
// exact lookup, foreign values refused and the value unchanged, copies and both debug forms,
// default values through both visitor forms). A module's sweep test links the module whole so
// every table is present, then calls these.
#pragma once

#include <cstddef>
#include <vector>

namespace tesmo {
class TypeInfo;

std::vector<const TypeInfo*> all_registered_types();
void sweep_ids_and_paths();
void sweep_field_rules();
void sweep_foreign_values();
void sweep_copies_and_debug_forms();
// Counts in `visited` the types that have a visit.
void sweep_visit_round_trips(size_t& visited);

}  // namespace tesmo
