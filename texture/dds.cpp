/*
 * Reads the fixed headers of a DDS file into a File without decoding pixels. parse tests the
 * length before each group of reads, then either checks the extended header or has classify match
 * the pixel format against a short list of exact layouts. The result's data is a view into the
 * caller's bytes, so those must outlive the File. Width, height and level count are passed on
 * unchecked; load_dds later holds them against the data length.
 */
#include "texture/dds.hpp"

#include <cstring>

namespace tesmo::dds {
namespace {

constexpr size_t MAGIC_SIZE = 4;
constexpr size_t HEADER_SIZE = 124;
constexpr size_t PIXEL_FORMAT_OFFSET = 72;  // within the header
constexpr size_t DX10_HEADER_SIZE = 20;

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;

// Packs the characters lowest byte first, matching read_u32, so "DXT1" becomes 0x31545844. The
// array reference admits only four-character literals.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Assembling single bytes makes the result independent of alignment and host byte order. The
// caller must have checked that four bytes are there.
uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct PixelFormat {
  uint32_t flags, fourcc, bit_count, r, g, b, a;
};

// The four-character code takes precedence: once its flag is set, the masks are not looked at.
D3dFormat classify(const PixelFormat& pf) {
  if (pf.flags & DDPF_FOURCC) {
    switch (pf.fourcc) {
      case fourcc("DXT1"): return D3dFormat::Dxt1;
      case fourcc("DXT3"): return D3dFormat::Dxt3;
      case fourcc("DXT5"): return D3dFormat::Dxt5;
      default: return D3dFormat::Other;
    }
  }
  // Depth and all four masks must agree, so a 32-bit RGB format with a zero alpha mask ends as
  // Other, not as A8R8G8B8.
  const auto masks = [&](uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return pf.bit_count == bits && pf.r == r && pf.g == g && pf.b == b && pf.a == a;
  };
  if (pf.flags & DDPF_RGB) {
    if (masks(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)) return D3dFormat::A8R8G8B8;
    if (masks(24, 0xFF0000, 0x00FF00, 0x0000FF, 0)) return D3dFormat::R8G8B8;
    if (masks(32, 0x0000FFFF, 0xFFFF0000, 0, 0)) return D3dFormat::G16R16;
    return D3dFormat::Other;
  }
  if (pf.flags & DDPF_LUMINANCE) {
    if ((pf.flags & DDPF_ALPHAPIXELS) && masks(16, 0x00FF, 0, 0, 0xFF00)) return D3dFormat::A8L8;
    if (masks(16, 0xFFFF, 0, 0, 0)) return D3dFormat::L16;
    if (masks(8, 0xFF, 0, 0, 0)) return D3dFormat::L8;
    return D3dFormat::Other;
  }
  if ((pf.flags & DDPF_ALPHA) && pf.bit_count == 8 && pf.a == 0xFF) return D3dFormat::A8;
  return D3dFormat::Other;
}

}  // namespace

std::optional<File> parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < MAGIC_SIZE + HEADER_SIZE || std::memcmp(bytes.data(), "DDS ", 4) != 0)
    return std::nullopt;
  const uint8_t* h = bytes.data() + MAGIC_SIZE;
  const uint8_t* pfp = h + PIXEL_FORMAT_OFFSET;
  if (read_u32(h) != HEADER_SIZE || read_u32(pfp) != 32) return std::nullopt;

  File file;
  file.flags = read_u32(h + 4);
  file.height = read_u32(h + 8);
  file.width = read_u32(h + 12);
  // Left empty without the flag, which lets load_dds refuse a volume that states no depth.
  if (file.flags & DDSD_DEPTH) file.depth = read_u32(h + 20);
  if (file.flags & DDSD_MIPMAPCOUNT) file.mip_map_count = read_u32(h + 24);
  const PixelFormat pf{read_u32(pfp + 4),  read_u32(pfp + 8),  read_u32(pfp + 12), read_u32(pfp + 16),
                       read_u32(pfp + 20), read_u32(pfp + 24), read_u32(pfp + 28)};
  file.caps = read_u32(h + 104);
  file.caps2 = read_u32(h + 108);

  size_t data_offset = MAGIC_SIZE + HEADER_SIZE;
  if ((pf.flags & DDPF_FOURCC) && pf.fourcc == fourcc("DX10")) {
    // The extended header raises the minimum length from 128 to 148 bytes.
    if (bytes.size() < data_offset + DX10_HEADER_SIZE) return std::nullopt;
    const uint8_t* x = bytes.data() + data_offset;
    const uint32_t dxgi_format = read_u32(x);
    const uint32_t dimension = read_u32(x + 4);
    const uint32_t array_size = read_u32(x + 12);
    const uint32_t alpha_mode = read_u32(x + 16) & 0x7;
    // Known DXGI formats end at 191; dimensions are 1D, 2D and 3D (2..4); alpha modes 0..4.
    if (dxgi_format > 191 || dimension < 2 || dimension > 4 || array_size == 0 || alpha_mode > 4)
      return std::nullopt;
    file.has_dx10_header = true;
    file.format = D3dFormat::Other;
    data_offset += DX10_HEADER_SIZE;
  } else {
    file.format = classify(pf);
  }
  // The length checks above keep the offset within the bytes; a file that ends at its headers
  // gives an empty span.
  file.data = bytes.subspan(data_offset);
  return file;
}

}  // namespace tesmo::dds
