// Checks every reflection table of the texture module and the modules below it. Linked with the
// whole module, so every TESMO_REFLECT table is present.
#include "core/testing/registry_sweep.hpp"

// The texture, its kind with the four variants, its bytes, six enumerations and the options;
// the texture has a stored form of its own.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-texture", 14, 1)
