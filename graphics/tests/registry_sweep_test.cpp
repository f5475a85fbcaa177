// Checks every reflection table of the graphics module and the modules below it. Linked with the
// whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// Every described graphics type and the alternatives of both kind variants.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-graphics", 42, 0)
