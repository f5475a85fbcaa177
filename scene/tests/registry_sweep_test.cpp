// Checks every reflection table of the scene module and the modules below it. Linked with the
// whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-impl", 20, 10)
