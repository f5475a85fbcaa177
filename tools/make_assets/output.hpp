// Everything the generator writes, as file paths under the assets folder and their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace make_assets {

struct OutputFile {
  std::string path;  // relative, with forward slashes: "taxi.glb", "taxi.json", "music/river.ogg"
  std::vector<uint8_t> bytes;
};

// Makes every model (its .glb and .json) and every sound on up to `threads` threads; the
// result is in a fixed order whatever the threads did.
std::vector<OutputFile> generate_files(unsigned threads);

}  // namespace make_assets
