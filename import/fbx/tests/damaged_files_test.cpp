// Damaged files: every prefix of every fixture in every encoding, and copies with bytes changed,
// put in and taken out, go through both readers, the scene and the conversion steps. Each gives
// a result or an error, never a crash (run under the address sanitizer to see overreads).
#include <gtest/gtest.h>

#include <random>

#include "core/log.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/fuzz_entry.hpp"
#include "import/fbx/testing/scene_text.hpp"

namespace tesmo {
namespace {

struct File {
  std::string name;
  std::vector<uint8_t> bytes;
  const test::FbxEncoding* encoding;
};

// Damaged meshes are read leniently, with a warning each: thousands of them here.
class FbxDamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override { Log::set_enabled(MessageKind::Warning, false); }
  void TearDown() override { Log::set_enabled(MessageKind::Warning, true); }
};

std::vector<File> files() {
  const std::pair<const char*, std::string> fixtures[] = {
      {"cube", test::fbx_cube_file()},
      {"skinned quad", test::fbx_skinned_quad_file()},
      {"animated", test::fbx_animated_file()},
      {"lights and textures", test::fbx_lights_and_textures_file()},
  };
  std::vector<File> out;
  for (const auto& [name, text] : fixtures)
    for (const test::FbxEncoding& encoding : test::fbx_encodings())
      out.push_back({std::string(name) + ", " + encoding.name, test::encode_fbx(text, encoding), &encoding});
  return out;
}

TEST_F(FbxDamagedFiles, EveryPrefix) {
  for (const File& file : files()) {
    SCOPED_TRACE(file.name);
    EXPECT_GE(test::fbx_fuzz_one(file.bytes), 1);
    size_t scenes = 0;
    for (size_t n = 0; n < file.bytes.size(); ++n) {
      // An exact-size copy: a read one past the end lands outside the allocation.
      const std::vector<uint8_t> prefix(file.bytes.begin(), file.bytes.begin() + n);
      scenes += size_t(test::fbx_fuzz_one(prefix));
    }
    // A binary file reads only when cut behind its last record: exactly there, inside the
    // footer, or inside the closing null record once its end-offset field is whole.
    if (file.encoding->binary) {
      const bool wide = file.encoding->options.version >= 7500;
      EXPECT_EQ(scenes, 1 + 16 + (wide ? 25 - 8 : 13 - 4));
    }
  }
}

TEST_F(FbxDamagedFiles, ChangedBytes) {
  std::mt19937 random(20240531);
  for (const File& file : files()) {
    SCOPED_TRACE(file.name);
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> copy = file.bytes;
      const int edits = 1 + int(random() % 6);
      for (int e = 0; e < edits; ++e) {
        const size_t at = random() % copy.size();
        switch (random() % 4) {
          case 0:
            copy[at] = uint8_t(random());
            break;
          case 1:
            copy[at] ^= uint8_t(1u << (random() % 8));
            break;
          case 2:
            copy.insert(copy.begin() + std::ptrdiff_t(at), uint8_t(random()));
            break;
          default:
            copy.erase(copy.begin() + std::ptrdiff_t(at));
            break;
        }
      }
      (void)test::fbx_fuzz_one(copy);
    }
  }
}

TEST_F(FbxDamagedFiles, HostileCounts) {
  // Array counts and end offsets set to their largest values over a real file: errors, quickly,
  // and no allocation of what the counts claim.
  for (const File& file : files()) {
    if (!file.encoding->binary) continue;
    SCOPED_TRACE(file.name);
    for (size_t at = 27; at + 4 <= file.bytes.size(); at += 3) {
      std::vector<uint8_t> copy = file.bytes;
      for (size_t k = 0; k < 4; ++k) copy[at + k] = 0xFF;
      (void)test::fbx_fuzz_one(copy);
    }
  }
}

}  // namespace
}  // namespace tesmo
