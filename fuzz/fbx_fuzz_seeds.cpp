// Writes the FBX test fixtures, in every encoding, into the folder named on the command line.
#include <cstdio>
#include <string>

#include "import/fbx/testing/fixtures.hpp"
#include "import/fbx/testing/scene_text.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fbx_fuzz_seeds <existing folder>\n");
    return 2;
  }
  // Each fixture is written once in each encoding, so the folder gets their product in files.
  const std::string fixtures[] = {tesmo::test::fbx_cube_file(), tesmo::test::fbx_skinned_quad_file(),
                                  tesmo::test::fbx_animated_file(), tesmo::test::fbx_lights_and_textures_file()};
  // Runs on across both loops, so no fixture overwrites another's files: with three encodings the
  // second fixture would begin at seed3.
  int n = 0;
  for (const std::string& text : fixtures) {
    for (const tesmo::test::FbxEncoding& encoding : tesmo::test::fbx_encodings()) {
      const auto bytes = tesmo::test::encode_fbx(text, encoding);
      const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++) + ".fbx";
      // Creates the file but not the folder, which must exist already. A failure ends the run with
      // 1 and leaves the earlier seeds in place.
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
      std::fclose(f);
    }
  }
  return 0;
}
