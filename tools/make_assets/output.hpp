// Everything the generator writes, as file paths under the assets folder and their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace make_assets {

struct OutputFile {
  // relative, with forward slashes: "taxi.glb", "taxi.json", "music/river.ogg",
  // "textures/asphalt-1a2b3c4d.png" and its "textures/asphalt-1a2b3c4d.png.options"
  std::string path;
  std::vector<uint8_t> bytes;
};

// Makes every model (its .glb, .json and texture files) and every sound on up to `threads` threads; the
// result is in a fixed order whatever the threads did.
std::vector<OutputFile> generate_files(unsigned threads);

}  // namespace make_assets
