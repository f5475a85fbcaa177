// Checks every reflection table of the resource module and the modules below it. Linked with the
// whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// The handle, its block, the header, the state with its parts and the payload wrapper. The
// reflection test's payload stores nothing on purpose: its own test covers it.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-resource", 7, 0, "tesmo_test::NoteData")
