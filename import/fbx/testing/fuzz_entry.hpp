// Test support: the whole FBX side of an import over arbitrary bytes, for the fuzz target and
// the damaged-file tests. Any input must give results or errors, never a crash.
#pragma once

#include <cstdint>
#include <span>

namespace tesmo::test {

// Reads the bytes with both readers (the binary one whatever the magic says), builds the scene
// of each document that reads, and runs every model through the surface, bone and track steps.
// Gives how many of the two readings came through to a scene.
int fbx_fuzz_one(std::span<const uint8_t> bytes);

}  // namespace tesmo::test
