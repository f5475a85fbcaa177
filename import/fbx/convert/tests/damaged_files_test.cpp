// Damaged files through the whole conversion, past the readers: copies of every fixture with
// bytes changed, put in and taken out, converted into scenes. Each gives a scene or an error,
// never a crash (run under the address sanitizer to see overreads).
#include <gtest/gtest.h>

#include <random>

#include "core/log.hpp"
#include "import/fbx/convert/tests/converter.hpp"
#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/scene_text.hpp"

namespace tesmo {
namespace {

TEST(FbxDamagedConversion, ChangedBytes) {
  // Damaged meshes and missing textures are logged, thousands of times here.
  Log::set_enabled(MessageKind::Warning, false);
  Log::set_enabled(MessageKind::Error, false);
  const std::string fixtures[] = {test::fbx_cube_file(), test::fbx_skinned_quad_file(), test::fbx_animated_file(),
                                  test::fbx_lights_and_textures_file()};
  std::mt19937 random(20261215);
  test::Converter converter;
  size_t converted = 0;
  for (const std::string& text : fixtures) {
    for (const test::FbxEncoding& encoding : test::fbx_encodings()) {
      SCOPED_TRACE(encoding.name);
      const std::vector<uint8_t> bytes = test::encode_fbx(text, encoding);
      for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> copy = bytes;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
          const size_t at = random() % copy.size();
          switch (random() % 3) {
            case 0: copy[at] = uint8_t(random()); break;
            case 1: copy.insert(copy.begin() + std::ptrdiff_t(at), uint8_t(random())); break;
            default: copy.erase(copy.begin() + std::ptrdiff_t(at)); break;
          }
        }
        auto fbx = test::read_fbx_scene(copy);
        if (fbx.is_err()) continue;
        Scene scene;
        converted += converter.run_scene(*fbx, scene).is_ok();
      }
    }
  }
  Log::set_enabled(MessageKind::Warning, true);
  Log::set_enabled(MessageKind::Error, true);
  // Most single changes land in numbers and names, which still read and convert.
  EXPECT_GT(converted, 100u);
}

}  // namespace
}  // namespace tesmo
