// WebP through libwebp: still images, decoded to RGB or RGBA; written lossless, with the colour
// of transparent pixels kept.
#include <webp/decode.h>
#include <webp/encode.h>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {

DecodeResult decode_webp(std::span<const uint8_t> data) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) return failed(TRUNCATED);
  if (status != VP8_STATUS_OK) return failed("WebP: bad header");
  if (features.has_animation) return failed("WebP: animations are not supported");
  const uint32_t channels = features.has_alpha ? 4 : 3;
  TESMO_TRY_VOID(check_size(uint64_t(features.width), uint64_t(features.height), channels));

  // libwebp allocates the pixels itself and releases them on failure, so a file that ends early
  // never has its whole image filled in.
  int width = 0, height = 0;
  uint8_t* pixels = features.has_alpha ? WebPDecodeRGBA(data.data(), data.size(), &width, &height)
                                       : WebPDecodeRGB(data.data(), data.size(), &width, &height);
  if (!pixels) {
    WebPDecoderConfig config;
    // Tell a short file from a damaged one by asking the incremental decoder how far it got.
    WebPInitDecoderConfig(&config);
    const VP8StatusCode why = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (why == VP8_STATUS_NOT_ENOUGH_DATA) return failed(TRUNCATED);
    return failed("WebP: bad image data");
  }
  DecodedImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixel_kind = decoded_kind(channels, 1);
  image.bytes.assign(pixels, pixels + size_t(width) * size_t(height) * channels);
  WebPFree(pixels);
  return image;
}

EncodeResult encode_webp(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "WebP"));
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return Err{std::string("WebP image size out of range")};
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return Err{std::string("WebP: version mismatch")};
  config.lossless = 1;
  config.exact = 1;
  picture.use_argb = 1;
  picture.width = int(image.width);
  picture.height = int(image.height);
  const RgbPixels rgb = rgb_or_rgba(image);
  const bool alpha = rgb.channels == 4;
  const uint32_t channels = rgb.channels;
  const uint8_t* pixels = rgb.data;
  const int stride = int(image.width * channels);
  const int imported = alpha ? WebPPictureImportRGBA(&picture, pixels, stride)
                             : WebPPictureImportRGB(&picture, pixels, stride);
  if (!imported) {
    WebPPictureFree(&picture);
    return Err{std::string("WebP: out of memory")};
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture);
  const int error = picture.error_code;
  WebPPictureFree(&picture);
  EncodeResult result = ok ? EncodeResult(std::vector<uint8_t>(writer.mem, writer.mem + writer.size))
                           : EncodeResult(Err{"WebP: encoding failed (" + std::to_string(error) + ")"});
  WebPMemoryWriterClear(&writer);
  return result;
}

}  // namespace tesmo::codec
