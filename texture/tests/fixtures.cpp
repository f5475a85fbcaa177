/*
 * Makes image files for the texture tests, either byte by byte or through the library's own
 * writers. The TGA and DDS builders lay out their headers by hand, while png goes through
 * encode_png, and saved writes a texture into a ScratchDir and hands back what read_file finds
 * there. dds_fourcc and dds_masks fill in the pixel format that dds then copies into its header.
 */
#include "fixtures.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "texture/texture_data.hpp"

namespace tesmo::test {
namespace {

// Low byte first, whatever the host's byte order: 0x30315844 goes out as 44 58 31 30, which spells
// DX10.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

TextureImportOptions one_level() {
  TextureImportOptions options;
  // The default filter samples between mip levels, so a chain would be built; Linear uses a single
  // level.
  options.minification_filter = TextureMinificationFilter::Linear;
  return options;
}

std::vector<uint8_t> png(uint32_t width, uint32_t height, PngColour colour, uint8_t depth,
                         const std::vector<uint8_t>& pixels, std::vector<std::array<uint8_t, 3>> palette) {
  return encode_png(PngImage{width, height, colour, depth, pixels, std::move(palette)}).value();
}

std::vector<uint8_t> tga(uint32_t width, uint32_t height, uint32_t channels, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  out.push_back(uint8_t(width)), out.push_back(uint8_t(width >> 8));
  out.push_back(uint8_t(height)), out.push_back(uint8_t(height >> 8));
  out.push_back(uint8_t(channels * 8));
  out.push_back(uint8_t(0x20 | (channels == 4 ? 8 : 0)));  // top-left origin, alpha bits
  // The file wants blue first, so RGBA 1 2 3 4 is stored as 3 2 1 4. Bytes at the end that do not
  // fill a pixel are dropped.
  for (size_t i = 0; i + channels <= rgba.size(); i += channels) {
    out.push_back(rgba[i + 2]), out.push_back(rgba[i + 1]), out.push_back(rgba[i]);
    if (channels == 4) out.push_back(rgba[i + 3]);
  }
  return out;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tesmo_texture_XXXXXX").string();
  // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder name
  // afterwards.
  if (!::mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that cannot be opened gives an empty list, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> saved(const std::string& extension, uint32_t width, uint32_t height, TexturePixelKind kind,
                           const std::vector<uint8_t>& bytes) {
  auto texture = Texture::from_bytes(TextureKind::Rectangle{width, height}, kind, bytes).value();
  ScratchDir scratch;
  const std::string path = scratch.file("fixture." + extension);
  if (texture.save_image(path).is_err()) return {};
  return read_file(path);
}

std::vector<uint8_t> tiff(uint32_t width, uint32_t height, TexturePixelKind kind, const std::vector<uint8_t>& bytes) {
  return saved("tiff", width, height, kind, bytes);
}

DdsPixelFormat dds_fourcc(const char (&code)[5]) {
  DdsPixelFormat pf;
  pf.flags = 0x4;
  // Copies the four characters without the terminator. put_u32 writes them back in the same order
  // on a little-endian host.
  std::memcpy(&pf.fourcc, code, 4);
  return pf;
}

DdsPixelFormat dds_masks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return {flags, 0, bits, r, g, b, a};
}

std::vector<uint8_t> dds(const DdsHeader& h, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
  // This tests whether a count was given, not its value: a count of 0 still sets the flag.
  if (h.mip_map_count) flags |= 0x20000;
  if (h.depth_flag) flags |= 0x800000;
  put_u32(out, 124);
  put_u32(out, flags);
  put_u32(out, h.height);
  put_u32(out, h.width);
  put_u32(out, 0);  // pitch
  put_u32(out, h.depth);
  put_u32(out, h.mip_map_count.value_or(0));
  for (int i = 0; i < 11; ++i) put_u32(out, 0);
  put_u32(out, 32);
  // With dx10 set, the format's own four-character code is replaced, but its bit count and masks
  // are still written.
  put_u32(out, h.dx10 ? (h.format.flags | 0x4) : h.format.flags);
  put_u32(out, h.dx10 ? 0x30315844 : h.format.fourcc);  // "DX10"
  put_u32(out, h.format.bit_count);
  put_u32(out, h.format.r);
  put_u32(out, h.format.g);
  put_u32(out, h.format.b);
  put_u32(out, h.format.a);
  put_u32(out, 0x1000);  // caps
  put_u32(out, h.caps2);
  for (int i = 0; i < 3; ++i) put_u32(out, 0);
  if (h.dx10) {
    put_u32(out, 28);  // R8G8B8A8_UNORM
    put_u32(out, 3);   // 2D
    put_u32(out, 0);
    put_u32(out, 1);
    put_u32(out, 0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace tesmo::test
