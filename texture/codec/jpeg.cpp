// JPEG through libjpeg-turbo. Its errors arrive by longjmp, so the functions that set the jump
// hold only plain values. A warning that the data ran out is an error here: libjpeg would fill
// the rest of the image with grey.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// libjpeg is driven through helpers that each set a jump point, so an error inside the library
// surfaces as a false return. ErrorManager carries the jump target, the message and the
// exhausted-data flag from the callbacks to the code that reports them. base must stay its first
// member, because the callbacks cast the jpeg_error_mgr pointer back to the whole struct. Decoding
// runs read_header, start and then read_row for each row, with the size check before start;
// encoding does its work in compress.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  bool data_ran_out = false;
  char message[JMSG_LENGTH_MAX] = {};
};

// Takes the place of libjpeg's default handler, which would end the process. It must not return,
// and the message is formatted before the jump because it is read afterwards.
void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Negative levels are warnings; traces have other levels and are dropped. This only sets a flag
// and libjpeg carries on, so the decoder has to check data_ran_out itself.
void on_message(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
    errors->data_ran_out = true;
}

// jpeg_std_error fills in every default callback, so the two replacements must come after it.
// libjpeg keeps the returned pointer, so errors must outlive the codec object.
jpeg_error_mgr* install(ErrorManager& errors) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  return &errors.base;
}

ErrorManager* errors_of(j_common_ptr info) { return reinterpret_cast<ErrorManager*>(info->err); }

// channels counts what the decoded image gets: 3 for a CMYK file, although libjpeg delivers four
// bytes per pixel for it.
struct JpegShape {
  uint32_t width = 0, height = 0, channels = 0;
  bool cmyk = false, adobe = false;
};

bool read_header(jpeg_decompress_struct& info, std::span<const uint8_t> data, JpegShape& shape) {
  // A jump target is valid only while the function that called setjmp is still running, so each
  // helper sets it again.
  if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(&info))->jump)) return false;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      shape.channels = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // libjpeg turns YCCK into CMYK but neither of them into RGB; cmyk_to_rgb does that last
      // step.
      info.out_color_space = JCS_CMYK;
      shape.channels = 3;
      shape.cmyk = true;
      shape.adobe = info.saw_Adobe_marker;
      break;
    default:
      info.out_color_space = JCS_RGB;
      shape.channels = 3;
      break;
  }
  shape.width = info.image_width;
  shape.height = info.image_height;
  return true;
}

bool start(jpeg_decompress_struct& info) {
  if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(&info))->jump)) return false;
  return jpeg_start_decompress(&info);
}

bool read_row(jpeg_decompress_struct& info, uint8_t* row) {
  if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(&info))->jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&info, rows, 1) == 1;
}

// Adobe files store CMYK inverted; others as printed.
void cmyk_to_rgb(const uint8_t* cmyk, uint8_t* rgb, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    // Both branches turn ink into light, with 255 for no ink. Adding 127 rounds the division: an
    // inverted 200 with black 128 gives (25600 + 127) / 255 = 100.
    const int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(((inverted ? cmyk[c] : 255 - cmyk[c]) * k + 127) / 255);
  }
}

}  // namespace

DecodeResult decode_jpeg(std::span<const uint8_t> data) {
  // jpeg_mem_src takes an unsigned long, which has only 32 bits on some platforms.
  if (data.size() > 0xFFFFFFFFu) return failed("JPEG file too large");
  jpeg_decompress_struct info{};
  ErrorManager errors;
  // The handler must be in place before jpeg_create_decompress, which keeps err while it clears
  // the rest of the struct.
  info.err = install(errors);
  jpeg_create_decompress(&info);
  struct Release {
    jpeg_decompress_struct& info;
    ~Release() { jpeg_destroy_decompress(&info); }
  } release{info};
  // Progressive files keep all coefficients in memory; bound them like the image.
  info.mem->max_memory_to_use = long(2 * MAX_DECODED_IMAGE_BYTES);
  // libjpeg names a short read after what it was looking for ("missing SOS marker").
  const auto error_text = [&] {
    // The flag comes before the message, because a later error is often just a consequence of the
    // missing data.
    if (errors.data_ran_out) return std::string(TRUNCATED);
    return std::string("JPEG: ") + (errors.message[0] ? errors.message : "bad header");
  };

  JpegShape shape;
  if (!read_header(info, data, shape)) return failed(error_text());
  TESMO_TRY_VOID(check_size(shape.width, shape.height, shape.channels));
  if (!start(info)) return failed(error_text());
  // For a file with several scans, jpeg_start_decompress reads all of them, so the data can run
  // out before the first row is requested.
  if (errors.data_ran_out) return failed(TRUNCATED);
  // The row buffers are sized from the header, so libjpeg's real output must match before it
  // writes into them.
  if (info.output_width != shape.width || info.output_height != shape.height ||
      uint32_t(info.output_components) != (shape.cmyk ? 4u : shape.channels))
    return failed("JPEG: unexpected output layout");

  RowSink sink(shape.width, shape.height, decoded_kind(shape.channels, 1));
  // The sink's rows have three bytes per pixel, too few for CMYK, so those rows pass through a
  // buffer of their own.
  std::vector<uint8_t> cmyk(shape.cmyk ? size_t(shape.width) * 4 : 0);
  for (uint32_t y = 0; y < shape.height; ++y) {
    uint8_t* row = sink.next_row();
    if (!read_row(info, shape.cmyk ? cmyk.data() : row)) return failed(error_text());
    // read_row succeeds even when libjpeg filled in missing data, so the flag is checked after
    // each row.
    if (errors.data_ran_out) return failed(TRUNCATED);
    if (shape.cmyk) cmyk_to_rgb(cmyk.data(), row, shape.width, shape.adobe);
  }
  return std::move(sink).finish();
}

namespace {

bool compress(jpeg_compress_struct& info, const ImageView& image, unsigned char** out, unsigned long* size) {
  if (setjmp(errors_of(reinterpret_cast<j_common_ptr>(&info))->jump)) return false;
  jpeg_mem_dest(&info, out, size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = int(image.layout.channels);
  info.in_color_space = image.layout.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so the input format must be set first; the quality then
  // adjusts the tables the defaults made.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t row_bytes = size_t(image.width) * image.layout.channels;
  for (uint32_t y = 0; y < image.height; ++y) {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(image.pixels.data() + row_bytes * y)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // The buffer pointer and size are final only after this call, which flushes the remaining
  // output.
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

EncodeResult encode_jpeg(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "JPEG"));
  if (image.layout.has_alpha()) return Err{std::string("JPEG cannot store an alpha channel")};
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
    return Err{std::string("JPEG image size out of range")};
  jpeg_compress_struct info{};
  ErrorManager errors;
  info.err = install(errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = compress(info, image, &buffer, &size);
  jpeg_destroy_compress(&info);
  // The bytes are copied into the result before libjpeg's buffer is freed.
  EncodeResult result = ok ? EncodeResult(std::vector<uint8_t>(buffer, buffer + size))
                           : EncodeResult(Err{std::string("JPEG: ") + errors.message});
  std::free(buffer);
  return result;
}

}  // namespace tesmo::codec
