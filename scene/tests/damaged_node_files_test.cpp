// Damaged files of the tile-set, brush and node-entry readers: cut short at every length (every
// few bytes for the long text forms) and with bytes changed, each gives a result or an error and
// never a crash (run under the address sanitizer to see overreads).
#include <gtest/gtest.h>

#include <random>

#include "core/log.hpp"
#include "scene/testing/node_files_fuzz.hpp"

namespace tesmo {
namespace {

class DamagedNodeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::set_enabled(MessageKind::Warning, false);
    Log::set_enabled(MessageKind::Error, false);
  }
  void TearDown() override {
    Log::set_enabled(MessageKind::Warning, true);
    Log::set_enabled(MessageKind::Error, true);
  }
};

TEST_F(DamagedNodeFiles, EveryReaderTakesItsOwnSeed) {
  for (const test::SeedFile& seed : test::node_file_seeds()) {
    SCOPED_TRACE(seed.name);
    EXPECT_GE(test::node_files_fuzz_one(seed.bytes), 1);
  }
}

TEST_F(DamagedNodeFiles, Truncated) {
  for (const test::SeedFile& seed : test::node_file_seeds()) {
    SCOPED_TRACE(seed.name);
    const size_t step = std::max<size_t>(1, seed.bytes.size() / 800);
    for (size_t n = 0; n < seed.bytes.size(); n += step) {
      // An exact-size copy: a read one past the end lands outside the allocation.
      const std::vector<uint8_t> prefix(seed.bytes.begin(), seed.bytes.begin() + n);
      (void)test::node_files_fuzz_one(prefix);
    }
  }
}

TEST_F(DamagedNodeFiles, BytesChanged) {
  std::mt19937 random(30);
  for (const test::SeedFile& seed : test::node_file_seeds()) {
    SCOPED_TRACE(seed.name);
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bytes = seed.bytes;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int c = 0; c < changes && !bytes.empty(); ++c) {
        const size_t at = random() % bytes.size();
        switch (random() % 3) {
          case 0: bytes[at] = static_cast<uint8_t>(random()); break;
          case 1: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
          default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
        }
      }
      (void)test::node_files_fuzz_one(bytes);
    }
  }
}

}  // namespace
}  // namespace tesmo
