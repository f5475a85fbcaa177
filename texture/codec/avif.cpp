// AVIF through libavif: the primary image, 8-bit as RGB8 or RGBA8 and deeper as RGB16 or RGBA16.
// Written lossless: full-range 4:4:4 with the identity matrix (G, B, R planes) and the lossless
// quantizer, for colour and alpha.
#include <avif/avif.h>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// libavif calls a box that runs past the end a parsing failure; the file's top-level boxes tell
// a short file from a damaged one.
bool boxes_run_past_end(std::span<const uint8_t> data) {
  // Only the box headers are read: a big-endian 32-bit size that counts the header too, then a
  // four-byte type. A box of size 24 thus skips 16 bytes past its 8-byte header, and a skip that
  // fails is the overrun looked for.
  ByteReader in(data);
  while (in.remaining() > 0) {
    uint32_t size = 0, type = 0;
    if (!in.u32be(size) || !in.u32le(type)) return true;
    uint64_t box = size, header = 8;
    // Size 1 means that a 64-bit size follows the type, which makes the header 16 bytes long.
    if (size == 1) {
      uint32_t high = 0, low = 0;
      if (!in.u32be(high) || !in.u32be(low)) return true;
      box = uint64_t(high) << 32 | low, header = 16;
    }
    if (size == 0) return false;  // to the end of the file
    // A box smaller than its own header is damage rather than a cut, and the subtraction below
    // would wrap around.
    if (box < header) return false;
    if (!in.skip(box - header)) return true;
  }
  return false;
}

}  // namespace

// Works in two stages: parsing gives the size, depth and alpha, and the pixels are decoded only
// after check_size accepts them. libavif then converts straight into the bytes of the returned
// image.
DecodeResult decode_avif(std::span<const uint8_t> data) {
  avifDecoder* decoder = avifDecoderCreate();
  if (!decoder) return failed("AVIF decoder could not start");
  struct Release {
    avifDecoder* decoder;
    ~Release() { avifDecoderDestroy(decoder); }
  } release{decoder};
  // libaom says nothing on bad data; dav1d and libgav1 print it to the standard error.
  decoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  decoder->maxThreads = 1;
  decoder->imageCountLimit = 1;
  // The limit counts pixels, so the byte budget is divided by the 8 bytes of an RGBA16 pixel, the
  // largest made here.
  decoder->imageSizeLimit = uint32_t(MAX_DECODED_IMAGE_BYTES / 8);
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  // The box walk runs only after a failure, so a file that libavif accepts is never rejected by
  // it.
  const auto error = [&](avifResult result) {
    if (result == AVIF_RESULT_TRUNCATED_DATA || boxes_run_past_end(data)) return failed(TRUNCATED);
    return failed(std::string("AVIF: ") + avifResultToString(result));
  };
  avifResult result = avifDecoderSetIOMemory(decoder, data.data(), data.size());
  if (result != AVIF_RESULT_OK) return error(result);
  if ((result = avifDecoderParse(decoder)) != AVIF_RESULT_OK) return error(result);
  const avifImage* header = decoder->image;
  const uint32_t channels = decoder->alphaPresent ? 4 : 3;
  const uint32_t sample_bytes = header->depth > 8 ? 2 : 1;
  TESMO_TRY_VOID(check_size(header->width, header->height, uint64_t(channels) * sample_bytes));
  if ((result = avifDecoderNextImage(decoder)) != AVIF_RESULT_OK) return error(result);

  const avifImage* decoded = decoder->image;
  DecodedImage image;
  image.width = decoded->width;
  image.height = decoded->height;
  image.pixel_kind = decoded_kind(channels, sample_bytes);
  // The buffer below is sized from the decoded image, so that size is checked too, not just the
  // header's.
  TESMO_TRY_VOID(check_size(image.width, image.height, uint64_t(channels) * sample_bytes));
  image.bytes.resize(uint64_t(image.width) * image.height * channels * sample_bytes);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, decoded);
  rgb.format = channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  // Samples of 10 or 12 bits are scaled up to the full 16-bit range by the conversion.
  rgb.depth = sample_bytes == 2 ? 16 : 8;
  rgb.pixels = image.bytes.data();
  rgb.rowBytes = image.width * channels * sample_bytes;
  if ((result = avifImageYUVToRGB(decoded, &rgb)) != AVIF_RESULT_OK) return error(result);
  return image;
}

EncodeResult encode_avif(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "AVIF"));
  if (image.width > 65536 || image.height > 65536) return Err{std::string("AVIF image size out of range")};
  const RgbPixels source = rgb_or_rgba(image);
  const uint32_t channels = source.channels;
  const uint8_t* pixels = source.data;
  avifImage* avif = avifImageCreate(image.width, image.height, 8, AVIF_PIXEL_FORMAT_YUV444);
  avifEncoder* encoder = avifEncoderCreate();
  // Declared before the null check, so that when only one of the two was created it is still
  // destroyed.
  struct Release {
    avifImage* image;
    avifEncoder* encoder;
    ~Release() {
      if (encoder) avifEncoderDestroy(encoder);
      if (image) avifImageDestroy(image);
    }
  } release{avif, encoder};
  if (!avif || !encoder) return Err{std::string("AVIF encoder could not start")};
  // The range and matrix have to be set before avifImageRGBToYUV, which reads them from avif to
  // choose its conversion.
  avif->yuvRange = AVIF_RANGE_FULL;
  avif->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
  avif->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  avif->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, avif);
  rgb.format = channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  // The struct has only a non-const pixel pointer; converting from RGB just reads through it.
  rgb.pixels = const_cast<uint8_t*>(pixels);
  rgb.rowBytes = image.width * channels;
  avifResult result = avifImageRGBToYUV(avif, &rgb);
  if (result != AVIF_RESULT_OK) return Err{std::string("AVIF: ") + avifResultToString(result)};
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;  // the encoder with a lossless mode
  encoder->maxThreads = 1;
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  avifRWData output = AVIF_DATA_EMPTY;
  result = avifEncoderWrite(encoder, avif, &output);
  if (result != AVIF_RESULT_OK) {
    avifRWDataFree(&output);
    return Err{std::string("AVIF: ") + avifResultToString(result)};
  }
  // The bytes are copied out because libavif's buffer has to be released with avifRWDataFree.
  std::vector<uint8_t> out(output.data, output.data + output.size);
  avifRWDataFree(&output);
  return out;
}

}  // namespace tesmo::codec
