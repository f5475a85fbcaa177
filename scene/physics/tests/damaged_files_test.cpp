// Stored physics nodes from damaged files: whatever the bytes, the nodes read or fail, and the
// ones that read are placed and simulated without a crash or an engine assertion.
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "core/visitor/visitor.hpp"
#include "scene/testing/physics_fuzz.hpp"

namespace tesmo {
namespace {

TEST(PhysicsDamagedFiles, TheSeedReadsEveryKind) {
  EXPECT_EQ(test::physics_fuzz_one(test::physics_fuzz_seed()), 7);
}

TEST(PhysicsDamagedFiles, TruncatedAndFlippedBytesNeverCrash) {
  Log::set_console_enabled(false);
  const std::vector<uint8_t> seed = test::physics_fuzz_seed();
  for (size_t size = 0; size < seed.size(); size += 7) (void)test::physics_fuzz_one({seed.data(), size});
  int read = 0;
  // Flipped bytes reach counts, identifiers, flags and the floats of sizes and poses.
  for (size_t at = 0; at < seed.size(); at += 3) {
    for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
      std::vector<uint8_t> copy = seed;
      copy[at] ^= mask;
      read += test::physics_fuzz_one(copy);
    }
  }
  EXPECT_GT(read, 1000);
  Log::set_console_enabled(true);
}

TEST(PhysicsDamagedFiles, HostileValuesInTheTextFormAreRefusedOrTamed) {
  Log::set_console_enabled(false);
  Visitor seed = load_from_bytes(test::physics_fuzz_seed()).value();
  const std::string text = save_ascii_to_string(seed);
  // Every number of the text in turn becomes a NaN, an infinity, a negative or a huge value.
  for (const char* replacement : {"nan", "inf", "-1", "-1e38", "4294967295"}) {
    SCOPED_TRACE(replacement);
    int read = 0;
    for (size_t at = text.find(':'); at != std::string::npos; at = text.find(':', at + 1)) {
      const size_t end = text.find_first_of(";>", at + 1);
      if (end == std::string::npos) break;
      std::string copy = text;
      copy.replace(at + 1, end - at - 1, replacement);
      read += test::physics_fuzz_one(std::span(reinterpret_cast<const uint8_t*>(copy.data()), copy.size()));
    }
    // Most replacements leave a readable file: the hostile values do reach the nodes.
    EXPECT_GT(read, 100);
  }
  Log::set_console_enabled(true);
}

}  // namespace
}  // namespace tesmo
