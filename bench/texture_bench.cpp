// Texture pipeline on a 2048 x 2048 RGBA image: PNG decode, mip chain, block compression, and
// stb_dxt on the same pixels for comparison (stb_dxt is used here only); and the encoder and
// decoder of every image format on the same image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "texture/codec/codec.hpp"
#include "texture/compress.hpp"
#include "texture/decode.hpp"
#include "texture/png_write.hpp"
#include "texture/resize.hpp"

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

using namespace tesmo;

constexpr uint32_t SIZE = 2048;

// Smooth gradients with some noise, like a photographed surface; pure noise would make PNG and
// the block encoders unrepresentatively slow or fast.
const std::vector<uint8_t>& pixels() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> out(size_t(SIZE) * SIZE * 4);
    std::mt19937 random(42);
    for (uint32_t y = 0; y < SIZE; ++y)
      for (uint32_t x = 0; x < SIZE; ++x) {
        uint8_t* p = out.data() + (size_t(y) * SIZE + x) * 4;
        const int n = int(random() % 24);
        p[0] = uint8_t((x / 8 + n) & 255);
        p[1] = uint8_t((y / 8 + n) & 255);
        p[2] = uint8_t(((x + y) / 16 + n) & 255);
        p[3] = uint8_t(255 - ((x ^ y) & 63));
      }
    return out;
  }();
  return data;
}

const std::vector<uint8_t>& png_file() {
  static const std::vector<uint8_t> file =
      encode_png(PngImage{SIZE, SIZE, PngColour::Rgba, 8, pixels(), {}}).value();
  return file;
}

TextureImportOptions options(TextureMinificationFilter min, CompressionOptions compression) {
  TextureImportOptions o;
  o.minification_filter = min;
  o.compression = compression;
  return o;
}

void BM_DecodePng(benchmark::State& state) {
  const auto o = options(TextureMinificationFilter::Linear, CompressionOptions::NoCompression);
  const auto& file = png_file();  // made outside the timed loop
  for (auto _ : state) benchmark::DoNotOptimize(load_texture_from_memory(file, o));
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_MipChain(benchmark::State& state) {
  const auto filter = ResizeFilter(state.range(0));
  for (auto _ : state) {
    std::vector<uint8_t> level = pixels();
    for (uint32_t w = SIZE / 2, prev = SIZE; w > 0; prev = w, w /= 2)
      level = *resize_image(level, prev, prev, {4, SampleType::U8}, w, w, filter);
    benchmark::DoNotOptimize(level);
  }
}
BENCHMARK(BM_MipChain)->Arg(int(ResizeFilter::Box))->Arg(int(ResizeFilter::Triangle))
    ->Arg(int(ResizeFilter::Lanczos3))->Unit(benchmark::kMillisecond);

void BM_Compress(benchmark::State& state) {
  const auto compression = CompressionOptions(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(compress_texture_blocks(TexturePixelKind::RGBA8, pixels(), SIZE, SIZE, compression));
}
BENCHMARK(BM_Compress)->Arg(int(CompressionOptions::Speed))->Arg(int(CompressionOptions::Quality))
    ->Unit(benchmark::kMillisecond);

// stb_dxt with its default (non-high-quality) mode; range 0 = BC1, 1 = BC3.
void BM_StbDxt(benchmark::State& state) {
  const int alpha = int(state.range(0));
  const size_t block = alpha ? 16 : 8;
  std::vector<uint8_t> out(size_t(SIZE / 4) * (SIZE / 4) * block);
  uint8_t tile[64];
  for (auto _ : state) {
    uint8_t* dst = out.data();
    for (uint32_t by = 0; by < SIZE / 4; ++by)
      for (uint32_t bx = 0; bx < SIZE / 4; ++bx, dst += block) {
        for (int r = 0; r < 4; ++r)
          std::memcpy(tile + 16 * r, pixels().data() + ((size_t(by) * 4 + r) * SIZE + bx * 4) * 4, 16);
        stb_compress_dxt_block(dst, tile, alpha, STB_DXT_NORMAL);
      }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_StbDxt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole road as the loader runs it: decode, chain, BC3 of every level.
void BM_LoadWithChainAndCompression(benchmark::State& state) {
  const auto o = options(TextureMinificationFilter::LinearMipMapLinear, CompressionOptions::Quality);
  const auto& file = png_file();
  for (auto _ : state) benchmark::DoNotOptimize(load_texture_from_memory(file, o));
}
BENCHMARK(BM_LoadWithChainAndCompression)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The image in the layout each format is given: RGBA8 where the format holds alpha, RGB8 for
// JPEG and PNM, float RGB for Radiance HDR and float RGBA for OpenEXR. ICO holds at most
// 256 x 256 pixels and is measured at that size.
struct CodecCase {
  codec::ImageFormat format;
  uint32_t channels, sample_bytes, size;
};
constexpr CodecCase CODEC_CASES[] = {
    {codec::ImageFormat::Png, 4, 1, SIZE},   {codec::ImageFormat::Jpeg, 3, 1, SIZE},
    {codec::ImageFormat::Gif, 4, 1, SIZE},   {codec::ImageFormat::WebP, 4, 1, SIZE},
    {codec::ImageFormat::Pnm, 3, 1, SIZE},   {codec::ImageFormat::Tiff, 4, 1, SIZE},
    {codec::ImageFormat::Tga, 4, 1, SIZE},   {codec::ImageFormat::Bmp, 4, 1, SIZE},
    {codec::ImageFormat::Ico, 4, 1, 256},    {codec::ImageFormat::Hdr, 3, 4, SIZE},
    {codec::ImageFormat::OpenExr, 4, 4, SIZE}, {codec::ImageFormat::Farbfeld, 4, 1, SIZE},
    {codec::ImageFormat::Avif, 4, 1, SIZE},  {codec::ImageFormat::Qoi, 4, 1, SIZE},
};

const std::vector<uint8_t>& codec_pixels(const CodecCase& c) {
  static std::vector<uint8_t> cache[std::size(CODEC_CASES)];
  const size_t index = size_t(&c - CODEC_CASES);
  auto& out = cache[index];
  if (!out.empty()) return out;
  for (uint32_t y = 0; y < c.size; ++y)
    for (uint32_t x = 0; x < c.size; ++x) {
      const uint8_t* p = pixels().data() + (size_t(y) * SIZE + x) * 4;
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        if (c.sample_bytes == 1) {
          out.push_back(p[ch]);
        } else {
          const float f = p[ch] / 64.0f;
          const auto* b = reinterpret_cast<const uint8_t*>(&f);
          out.insert(out.end(), b, b + 4);
        }
      }
    }
  return out;
}

codec::ImageView codec_view(const CodecCase& c) {
  return {c.size, c.size, {c.channels, c.sample_bytes}, codec_pixels(c)};
}

void BM_Encode(benchmark::State& state) {
  const CodecCase& c = CODEC_CASES[state.range(0)];
  state.SetLabel(std::string(codec::format_name(c.format)));
  const auto view = codec_view(c);
  for (auto _ : state) benchmark::DoNotOptimize(codec::encode_image(c.format, view));
}
BENCHMARK(BM_Encode)->DenseRange(0, int(std::size(CODEC_CASES)) - 1)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const CodecCase& c = CODEC_CASES[state.range(0)];
  state.SetLabel(std::string(codec::format_name(c.format)));
  const auto file = codec::encode_image(c.format, codec_view(c)).value();
  state.counters["file_MiB"] = double(file.size()) / (1 << 20);
  // TGA has no signature; the decode road reaches it by its retry.
  const auto decode = c.format == codec::ImageFormat::Tga ? codec::decode_image_as_tga : codec::decode_image;
  if (decode(file).is_err()) state.SkipWithError("the encoded file does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(decode(file));
}
BENCHMARK(BM_Decode)->DenseRange(0, int(std::size(CODEC_CASES)) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
