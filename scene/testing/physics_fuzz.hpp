// Test support: stored physics nodes over arbitrary bytes, for the fuzz target and the
// damaged-file tests. Whatever the bytes hold, reading, placing and simulating the nodes must
// give errors or motion, never a crash or an engine assertion.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tesmo::test {

// Reads every physics kind it finds in the bytes (each under its own key), places the bodies
// under the root, the colliders under the bodies, and steps the graph a few times. Gives how
// many nodes were read.
int physics_fuzz_one(std::span<const uint8_t> bytes);

// A stored set of every physics kind with values off their defaults, in the binary form: the
// fuzzer's first corpus and the damaged-file tests' source.
std::vector<uint8_t> physics_fuzz_seed();

}  // namespace tesmo::test
