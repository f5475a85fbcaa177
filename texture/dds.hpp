// Reader of the DDS container: header, pixel-format classification and the data behind it.
// Private to texture/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tesmo::dds {

inline constexpr uint32_t DDSD_DEPTH = 0x800000;
inline constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
inline constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
inline constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// The legacy Direct3D formats the texture road distinguishes; Other covers every format that is
// recognised but not accepted, and every file with the extended header.
enum class D3dFormat {
  Dxt1,
  Dxt3,
  Dxt5,
  A8R8G8B8,
  R8G8B8,
  G16R16,
  A8L8,
  L16,
  L8,
  A8,
  Other,
};

struct File {
  uint32_t flags = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  std::optional<uint32_t> depth;         // present when DDSD_DEPTH is set
  std::optional<uint32_t> mip_map_count; // present when DDSD_MIPMAPCOUNT is set
  uint32_t caps = 0;
  uint32_t caps2 = 0;
  bool has_dx10_header = false;
  D3dFormat format = D3dFormat::Other;
  std::span<const uint8_t> data;  // everything behind the header(s)
};

// Nothing when the bytes are no DDS file: too short, wrong magic, wrong size fields, or an
// extended header with values out of range.
std::optional<File> parse(std::span<const uint8_t> bytes);

}  // namespace tesmo::dds
