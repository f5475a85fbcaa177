// Image and DDS files made in code for the texture tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <array>
#include <optional>

#include "texture/import_options.hpp"
#include "texture/pixel_kind.hpp"
#include "texture/png_write.hpp"

namespace tesmo::test {

// Import options that keep the decoded image as its one level.
TextureImportOptions one_level();

std::vector<uint8_t> png(uint32_t width, uint32_t height, PngColour colour, uint8_t depth,
                         const std::vector<uint8_t>& pixels, std::vector<std::array<uint8_t, 3>> palette = {});

// Uncompressed true-colour TGA, 24 or 32 bits, stored top to bottom. Pixels are given as RGB(A).
std::vector<uint8_t> tga(uint32_t width, uint32_t height, uint32_t channels, const std::vector<uint8_t>& rgba);

// A TIFF written by the texture saver from a texture of the given kind.
std::vector<uint8_t> tiff(uint32_t width, uint32_t height, TexturePixelKind kind, const std::vector<uint8_t>& bytes);
// A file of the format of `extension` written by the texture saver; empty when it refuses.
std::vector<uint8_t> saved(const std::string& extension, uint32_t width, uint32_t height, TexturePixelKind kind,
                           const std::vector<uint8_t>& bytes);

struct DdsPixelFormat {
  uint32_t flags = 0, fourcc = 0, bit_count = 0, r = 0, g = 0, b = 0, a = 0;
};
DdsPixelFormat dds_fourcc(const char (&code)[5]);
DdsPixelFormat dds_masks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a);

struct DdsHeader {
  uint32_t width = 4, height = 4, depth = 0;
  std::optional<uint32_t> mip_map_count;
  uint32_t caps2 = 0;
  bool depth_flag = false;
  DdsPixelFormat format;
  bool dx10 = false;
};
std::vector<uint8_t> dds(const DdsHeader& header, const std::vector<uint8_t>& data);

std::vector<uint8_t> read_file(const std::string& path);
// A fresh folder under the temporary folder for the life of the object, removed with everything
// in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of a file in the folder.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace tesmo::test
