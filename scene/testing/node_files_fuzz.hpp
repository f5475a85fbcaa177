// Test support: the readers of tile sets, brushes, scenes and the scene entries of the particle,
// terrain, tile-map and navigation-mesh kinds over arbitrary bytes, for the fuzz driver and the
// damaged-file tests. Any input must give results or errors, never a crash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tesmo::test {

// Reads the bytes as a tile set, a brush, each node kind's entry (region "Node") and a scene, and
// puts every value and every node of a scene that reads through its ordinary use: lookups, copies, bounds, an update, the
// render data, debug shapes and, for terrains, a size change. Gives how many readings succeeded.
int node_files_fuzz_one(std::span<const uint8_t> bytes);

struct SeedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Good files of every reader in both forms: the starting points of the fuzzer and of the
// damaged-file tests.
std::vector<SeedFile> node_file_seeds();

}  // namespace tesmo::test
