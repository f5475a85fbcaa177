// GIF through giflib: the first frame, on its logical screen. The encoder writes one frame with
// the image's own colours when there are at most 256 of them, else a median-cut palette; alpha
// below 128 is the one transparent colour.
#include <gif_lib.h>

#include <algorithm>
#include <unordered_map>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// Decoding walks giflib's records up to the first image, reads its palette indices into a buffer
// and expands them through the colour table onto a canvas that holds the whole logical screen.
// giflib pulls its bytes through read_bytes, and GifInput remembers whether a read ever came up
// short. Encoding goes the other way: make_palette reduces RGBA pixels to indices and a colour
// table, and giflib's output is appended to a vector by write_bytes. Both callbacks find their
// object through UserData, so that object must outlive the GIF handle.
struct GifInput {
  std::span<const uint8_t> data;
  size_t position = 0;
  bool ran_out = false;
};

// Copies what is left, up to size, and returns that count; a short count is how giflib learns that
// the data ended. With 10 bytes left and 16 asked for, it copies 10 and sets ran_out, which then
// stays set. A negative size counts as zero.
int read_bytes(GifFileType* gif, GifByteType* out, int size) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  const size_t n = std::min<size_t>(size_t(std::max(size, 0)), in->data.size() - in->position);
  std::memcpy(out, in->data.data() + in->position, n);
  in->position += n;
  in->ran_out |= n < size_t(std::max(size, 0));
  return int(n);
}

std::string gif_error(int code) {
  if (code == D_GIF_ERR_READ_FAILED) return TRUNCATED;
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text ? text : "decoding failed");
}

// LZW turns one 12-bit code into at most 4096 pixels.
constexpr uint64_t MAX_PIXELS_PER_BYTE = 2800;

DecodeResult decode_gif_frame(GifInput& input) {
  int error = 0;
  GifFileType* gif = DGifOpen(&input, read_bytes, &error);
  if (!gif) return failed(gif_error(error));
  // Closes the handle on each return below. The colour table and frame description used later
  // belong to the handle, so it has to stay open until the pixels are written.
  struct Release {
    GifFileType* gif;
    ~Release() { DGifCloseFile(gif, nullptr); }
  } release{gif};

  // A graphics control extension ahead of the image may replace this; if there are several, the
  // last one decides.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return failed(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return failed("GIF: the file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed(gif_error(gif->Error));
      // block[0] is the length of the sub-block and the payload starts at block + 1. A graphics
      // control payload is four bytes, so a shorter one is ignored.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      // An extension is a chain of sub-blocks. It must be read to the end, where giflib sets block
      // to null, or the next record type would be read from the middle of it.
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed(gif_error(gif->Error));
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return failed(gif_error(gif->Error));
    const GifImageDesc& frame = gif->Image;
    // The frame's own colour table takes precedence over the one of the screen.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return failed("GIF: the image has no colour table");
    if (frame.Width <= 0 || frame.Height <= 0) return failed("GIF: image has no pixels");
    const uint64_t frame_pixels = uint64_t(frame.Width) * uint64_t(frame.Height);
    // 4096 pixels from 12 bits are about 2731 per byte, so 2800 leaves a margin. With 1000 bytes
    // left, a frame of 65535 x 65535 needs at least 1533870 and is refused before its index buffer
    // is allocated.
    if (frame_pixels / MAX_PIXELS_PER_BYTE > input.data.size() - input.position) return failed(TRUNCATED);
    // A frame may reach past the screen, and the canvas then grows to hold it: screen width 100
    // with Left 20 and Width 90 gives 110.
    const uint64_t width = std::max<uint64_t>(gif->SWidth, uint64_t(frame.Left) + frame.Width);
    const uint64_t height = std::max<uint64_t>(gif->SHeight, uint64_t(frame.Top) + frame.Height);

    // Whether alpha is needed is known only after the indices are read, so the size is checked for
    // four channels first. The frame is never larger than this canvas, so its buffer is bounded
    // too.
    TESMO_TRY_VOID(check_size(width, height, 4));
    std::vector<GifPixelType> indices(frame_pixels);
    if (frame.Interlace) {
      // Interlaced rows come in four passes. For a height of 10 they arrive as 0, 8, then 4, then
      // 2, 6, then 1, 3, 5, 7, 9, so each row is filled exactly once.
      static constexpr int START[] = {0, 4, 2, 1}, STEP[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = START[pass]; y < frame.Height; y += STEP[pass])
          if (DGifGetLine(gif, indices.data() + size_t(y) * frame.Width, frame.Width) == GIF_ERROR)
            return failed(gif_error(gif->Error));
    } else {
      for (int y = 0; y < frame.Height; ++y)
        if (DGifGetLine(gif, indices.data() + size_t(y) * frame.Width, frame.Width) == GIF_ERROR)
          return failed(gif_error(gif->Error));
    }

    // Transparent pixels, and the screen outside the frame, are transparent black.
    const bool covers = frame.Left == 0 && frame.Top == 0 && uint64_t(frame.Width) == width &&
                        uint64_t(frame.Height) == height;
    // A transparent index that no pixel uses does not force an alpha channel; a frame that covers
    // the canvas then stays RGB.
    const bool alpha = !covers || (transparent >= 0 && std::find(indices.begin(), indices.end(),
                                                                 GifPixelType(transparent)) != indices.end());
    const uint32_t channels = alpha ? 4 : 3;
    TESMO_TRY_VOID(check_size(width, height, channels));
    DecodedImage image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.pixel_kind = alpha ? TexturePixelKind::RGBA8 : TexturePixelKind::RGB8;
    image.bytes.assign(width * height * channels, 0);
    for (int y = 0; y < frame.Height; ++y) {
      const GifPixelType* in = indices.data() + size_t(y) * frame.Width;
      // Frame row y starts Top + y rows down and Left pixels in. With Top 2, Left 3, a canvas
      // width of 10 and 4 channels, row 0 begins at byte (2 * 10 + 3) * 4 = 92.
      uint8_t* out = image.bytes.data() + ((uint64_t(frame.Top) + y) * width + frame.Left) * channels;
      for (int x = 0; x < frame.Width; ++x, out += channels) {
        const int index = in[x];
        if (index == transparent) continue;
        // An index beyond the table keeps the zero fill as its colour but still gets alpha 255
        // below, so it shows as opaque black.
        if (index < map->ColorCount) {
          const GifColorType& c = map->Colors[index];
          out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue;
        }
        if (alpha) out[3] = 255;
      }
    }
    return image;
  }
}

}  // namespace

// giflib names a short read after what it was reading ("no screen descriptor"); any failure
// after the data ran out is a truncated image.
DecodeResult decode_gif(std::span<const uint8_t> data) {
  GifInput input{data, 0, false};
  auto result = decode_gif_frame(input);
  // Only failures are reworded; a frame that decoded in spite of a short read is returned as it
  // is.
  if (result.is_err() && input.ran_out) return failed(TRUNCATED);
  return result;
}

namespace {

int write_bytes(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

// indices has one entry per pixel, row by row, each pointing into colours. transparent is also an
// index into colours, or NO_TRANSPARENT_COLOR when no pixel has alpha below 128.
struct Palette {
  std::vector<GifColorType> colours;
  std::vector<GifPixelType> indices;
  int transparent = NO_TRANSPARENT_COLOR;
};

// Expects four bytes per pixel. It numbers the distinct opaque colours in order of appearance and
// turns to the quantizer at the first one too many. The transparent entry is added after either
// path.
Palette make_palette(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  const size_t pixels = size_t(width) * height;
  Palette palette;
  palette.indices.resize(pixels);
  bool any_transparent = false;
  for (size_t i = 0; i < pixels; ++i) any_transparent |= rgba[4 * i + 3] < 128;
  // An index is one byte, so a table ends at 256 entries; one is held back when a transparent
  // colour is needed.
  const size_t opaque_limit = any_transparent ? 255 : 256;

  // The image's own colours when they fit.
  std::unordered_map<uint32_t, GifPixelType> seen;
  bool fits = true;
  for (size_t i = 0; i < pixels && fits; ++i) {
    const uint8_t* p = rgba.data() + 4 * i;
    if (p[3] < 128) continue;
    const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    // The number is taken before the insertion, so it equals the place the colour gets in
    // palette.colours: red, blue, red become 0, 1, 0. A 257th colour would wrap to 0, but fits
    // turns false and the quantizer rewrites the indices.
    auto [it, added] = seen.try_emplace(key, GifPixelType(seen.size()));
    if (added) {
      if (seen.size() > opaque_limit) fits = false;
      else palette.colours.push_back({p[0], p[1], p[2]});
    }
    palette.indices[i] = it->second;
  }
  if (!fits) {
    // The quantizer wants separate planes covering the whole image, so transparent pixels take
    // part with their hidden colours; their indices are replaced further down.
    std::vector<GifByteType> r(pixels), g(pixels), b(pixels);
    for (size_t i = 0; i < pixels; ++i) r[i] = rgba[4 * i], g[i] = rgba[4 * i + 1], b[i] = rgba[4 * i + 2];
    int size = int(opaque_limit);
    palette.colours.assign(256, GifColorType{0, 0, 0});
    GifQuantizeBuffer(width, height, &size, r.data(), g.data(), b.data(), palette.indices.data(),
                      palette.colours.data());
    palette.colours.resize(size_t(size));
  }
  if (any_transparent) {
    // Appending leaves the indices already given out unchanged: after three opaque colours, the
    // transparent one is 3.
    palette.transparent = int(palette.colours.size());
    palette.colours.push_back({0, 0, 0});
    for (size_t i = 0; i < pixels; ++i)
      if (rgba[4 * i + 3] < 128) palette.indices[i] = GifPixelType(palette.transparent);
  }
  // A colour table holds a power of two of entries, at least two.
  size_t size = 2;
  while (size < palette.colours.size()) size *= 2;
  // Five colours are padded to eight. The added black entries are not used by a pixel.
  palette.colours.resize(size, GifColorType{0, 0, 0});
  return palette;
}

}  // namespace

// giflib needs the calls in file order: version, screen, control extension, image descriptor,
// rows. ok carries a failure past the remaining steps, so the clean-up at the end still runs.
EncodeResult encode_gif(const ImageView& image) {
  TESMO_TRY_VOID(require_8bit(image, "GIF"));
  if (image.width > 0xFFFF || image.height > 0xFFFF) return Err{std::string("GIF image size out of range")};
  Palette palette = make_palette(expand_to_8bit(image, 4), image.width, image.height);

  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_bytes, &error);
  if (!gif) return Err{gif_error(error)};
  ColorMapObject* map = GifMakeMapObject(int(palette.colours.size()), palette.colours.data());
  bool ok = map != nullptr;
  // Transparency needs GIF89a, and the version goes out with the screen descriptor, so it must be
  // chosen first.
  if (ok && palette.transparent >= 0) EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, int(image.width), int(image.height), map->BitsPerPixel, 0, map) == GIF_OK;
  if (ok && palette.transparent >= 0) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, palette.transparent};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, int(image.width), int(image.height), false, nullptr) == GIF_OK;
  for (uint32_t y = 0; ok && y < image.height; ++y)
    ok = EGifPutLine(gif, palette.indices.data() + size_t(y) * image.width, int(image.width)) == GIF_OK;
  // EGifCloseFile frees the handle, so its error code has to be saved beforehand.
  const int failure = ok ? 0 : gif->Error;
  GifFreeMapObject(map);
  // Closing writes the trailer and can therefore fail after all rows succeeded. An earlier failure
  // takes precedence in the report.
  if (EGifCloseFile(gif, &error) == GIF_ERROR && ok) return Err{gif_error(error)};
  if (!ok) return Err{gif_error(failure)};
  return out;
}

}  // namespace tesmo::codec
