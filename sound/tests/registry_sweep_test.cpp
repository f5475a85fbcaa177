// Checks every reflection table of the sound module and the modules below it. Linked with the
// whole module, so every table is present.
#include "core/testing/registry_sweep.hpp"

// The status, the buffer with its two kinds and its samples, the HRIR payload and the options.
TESMO_REGISTRY_SWEEP_TESTS(RegistrySweep, "tesmo-sound", 7, 0)
