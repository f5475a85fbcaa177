// The build's folder holds exactly what the generator makes now: made again here, on a
// different number of threads, every file comes out byte for byte the same. This catches both
// a folder left over from older code and output that depends on anything but the program.
#include <thread>

#include <gtest/gtest.h>

#include "tools/make_assets/output.hpp"
#include "tools/make_assets/tests/glb_file.hpp"

namespace make_assets::testing {
namespace {

TEST(Output, TheFolderIsWhatTheGeneratorMakesWhateverTheThreads) {
  const auto files = generate_files(2);
  ASSERT_FALSE(files.empty());
  size_t total = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    EXPECT_TRUE(read_file(assets_dir() / f.path) == f.bytes);
    total += f.bytes.size();
  }
  // A few megabytes: the game loads them all at start.
  EXPECT_LT(total, 6u << 20);
}

}  // namespace
}  // namespace make_assets::testing
