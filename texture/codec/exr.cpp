// OpenEXR through the OpenEXR library: R, G, B (or Y) and A of any sample type, read as 32-bit
// floats; written as 32-bit float channels with ZIP compression. The header is checked here
// before the library sees it, so that a small file cannot make it allocate a huge offset table.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <Iex.h>

#include <algorithm>
#include <string_view>

#include "texture/codec/formats.hpp"

namespace tesmo::codec {
namespace {

// Lets the library read from memory it does not own. ran_out outlives the exception, so decode_exr
// can tell a short file from other library errors.
class MemoryInput final : public Imf::IStream {
 public:
  explicit MemoryInput(std::span<const uint8_t> data) : Imf::IStream("memory"), data_(data) {}
  bool read(char c[], int n) override {
    // Clamping the position keeps the subtraction from wrapping after a seek past the end: with
    // 100 bytes and position 120, nothing remains and a read of 1 throws. seekg can therefore
    // accept any position.
    if (n < 0 || uint64_t(n) > data_.size() - std::min<uint64_t>(position_, data_.size())) {
      ran_out = true;
      throw IEX_NAMESPACE::InputExc(TRUNCATED);
    }
    std::memcpy(c, data_.data() + position_, size_t(n));
    position_ += uint64_t(n);
    return position_ < data_.size();
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }
  bool ran_out = false;

 private:
  std::span<const uint8_t> data_;
  uint64_t position_ = 0;
};

class MemoryOutput final : public Imf::OStream {
 public:
  MemoryOutput() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    // The library may seek back and overwrite, so the buffer grows only when a write passes its
    // end: 8 bytes at position 20 of 100 leave the size at 100.
    if (position_ + uint64_t(n) > bytes.size()) bytes.resize(position_ + uint64_t(n));
    std::memcpy(bytes.data() + position_, c, size_t(n));
    position_ += uint64_t(n);
  }
  uint64_t tellp() override { return position_; }
  void seekp(uint64_t position) override { position_ = position; }
  std::vector<uint8_t> bytes;

 private:
  uint64_t position_ = 0;
};

// Tile sizes of zero mean the file is stored in scan lines, and then lines_per_chunk gives the
// rows in each chunk.
struct HeaderFacts {
  int64_t width = 0, height = 0;
  uint32_t lines_per_chunk = 1;
  uint64_t tile_width = 0, tile_height = 0;
};

// The first header's data window, compression and tile size.
Result<HeaderFacts, DecodeError> read_header_facts(std::span<const uint8_t> data) {
  // Starts behind the 4-byte magic number, which is not compared here.
  ByteReader in(data, 4);
  uint32_t version = 0;
  if (!in.u32le(version)) return failed(TRUNCATED);
  if (version & 0x800) return failed("OpenEXR: deep images are not supported");
  HeaderFacts facts;
  bool window = false;
  // The cap bounds the work on a header that never ends; reaching it counts as a bad header.
  for (int attribute = 0; attribute < 1024; ++attribute) {
    std::string name, type;
    for (std::string* text : {&name, &type}) {
      // Starting from a non-zero value makes a read that fails at once look like a missing
      // terminator, so the check after the loop reports truncation.
      uint8_t c = 1;
      while (in.u8(c) && c != 0) {
        if (text->size() > 255) return failed("OpenEXR: bad header");
        text->push_back(char(c));
      }
      if (c != 0) return failed(TRUNCATED);
      // An empty name closes the header and has no type behind it, so reading a type here would
      // consume bytes that follow the header.
      if (text == &name && name.empty()) break;
    }
    if (name.empty()) {
      if (!window) return failed("OpenEXR: header without a data window");
      return facts;
    }
    uint32_t size = 0;
    if (!in.u32le(size)) return failed(TRUNCATED);
    const auto value = in.take(size);
    // take returns an empty span both on failure and for a size of zero; the size tells them
    // apart.
    if (size && value.empty()) return failed(TRUNCATED);
    ByteReader v(value);
    if (name == "dataWindow" && type == "box2i" && size == 16) {
      uint32_t box[4] = {};
      for (auto& b : box) v.u32le(b);
      // The corners are inclusive, so -10 to 9 is 20 pixels. In 64 bits the widest window gives
      // 4294967296 instead of overflowing, and an inverted one gives zero or less, which
      // decode_exr refuses.
      facts.width = int64_t(int32_t(box[2])) - int32_t(box[0]) + 1;
      facts.height = int64_t(int32_t(box[3])) - int32_t(box[1]) + 1;
      window = true;
    } else if (name == "compression" && type == "compression" && size == 1) {
      // Rows per chunk by compression number, such as 16 for ZIP (3). An unknown number counts as
      // 1, which yields the most chunks and so the strictest test.
      static constexpr uint32_t LINES[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
      facts.lines_per_chunk = value[0] < std::size(LINES) ? LINES[value[0]] : 1;
    } else if (name == "tiles" && type == "tiledesc" && size == 9) {
      uint32_t x = 0, y = 0;
      v.u32le(x), v.u32le(y);
      facts.tile_width = x, facts.tile_height = y;
    }
  }
  return failed("OpenEXR: bad header");
}

}  // namespace

DecodeResult decode_exr(std::span<const uint8_t> data) {
  const HeaderFacts facts = TESMO_TRY(read_header_facts(data));
  if (facts.width <= 0 || facts.height <= 0) return failed("image has no pixels");
  // Counts 16 bytes per pixel, as for RGBA floats, because the channels are not known yet; an RGB
  // image is held to the same pixel count.
  TESMO_TRY_VOID(check_size(uint64_t(facts.width), uint64_t(facts.height), 16));
  // The offset table holds 8 bytes per chunk and must lie in the file.
  const uint64_t chunks =
      facts.tile_width && facts.tile_height
          ? ((uint64_t(facts.width) + facts.tile_width - 1) / facts.tile_width) *
                ((uint64_t(facts.height) + facts.tile_height - 1) / facts.tile_height)
          : (uint64_t(facts.height) + facts.lines_per_chunk - 1) / facts.lines_per_chunk;
  // For example, 1000 rows under ZIP make (1000 + 15) / 16 = 63 chunks, so the data must have at
  // least 504 bytes. Tiles round up on each axis: 100 x 50 in 64 x 64 tiles makes 2.
  if (chunks > data.size() / 8) return failed(TRUNCATED);

  MemoryInput stream(data);
  try {
    Imf::InputFile file(stream, 1);
    const Imath::Box2i window = file.header().dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    // The limits above were checked on this code's own reading of the header, so they hold only if
    // the library arrived at the same size.
    if (width != facts.width || height != facts.height) return failed("OpenEXR: bad header");
    const Imf::ChannelList& channels = file.header().channels();
    // A subsampled channel counts as absent, because the slices below are laid out for one sample
    // per pixel.
    const auto has = [&](const char* name) {
      const Imf::Channel* c = channels.findChannel(name);
      return c && c->xSampling == 1 && c->ySampling == 1;
    };
    // One colour channel is enough; the missing ones are filled with 0.0 through their slices. Y
    // is used when there is none of the three.
    const bool rgb = has("R") || has("G") || has("B");
    const bool luminance = !rgb && has("Y");
    if (!rgb && !luminance) return failed("OpenEXR: no colour channels");
    const bool alpha = has("A");
    const uint32_t count = alpha ? 4 : 3;
    const size_t pixel = count * sizeof(float);
    const size_t row = size_t(width) * pixel;

    DecodedImage image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.pixel_kind = alpha ? TexturePixelKind::RGBA32F : TexturePixelKind::RGB32F;
    // The full reserve keeps data() fixed while the bands grow the vector, and base depends on
    // that. With 12-byte pixels, 1200-byte rows and a window starting at (10, 5), base lies 120 +
    // 6000 bytes before the storage, so the first pixel lands on byte 0.
    image.bytes.reserve(row * size_t(height));
    // The frame buffer addresses pixels by their window coordinates.
    char* base = reinterpret_cast<char*>(image.bytes.data()) -
                 (int64_t(window.min.x) * int64_t(pixel) + int64_t(window.min.y) * int64_t(row));
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (uint32_t c = 0; c < count; ++c) {
      const char* name = luminance && c < 3 ? "Y" : names[c];
      // Y is read once, into the first float of each pixel; the two after it are filled in when
      // all rows are there.
      if (luminance && c > 0 && c < 3) continue;
      frame.insert(name, Imf::Slice(Imf::FLOAT, base + c * sizeof(float), pixel, row, 1, 1, c == 3 ? 1.0 : 0.0));
    }
    file.setFrameBuffer(frame);
    // Bands of rows, the storage growing with them: a file that ends early costs what it held.
    constexpr int64_t BAND = 256;
    for (int64_t y = window.min.y; y <= window.max.y; y += BAND) {
      const int64_t last = std::min<int64_t>(y + BAND - 1, window.max.y);
      // Must come before readPixels, which writes into these rows. 600 rows are read as 256, 256
      // and 88.
      image.bytes.resize(size_t(last - window.min.y + 1) * row);
      file.readPixels(int(y), int(last));
    }
    if (luminance) {
      for (size_t i = 0; i < image.bytes.size(); i += pixel) {
        std::memcpy(image.bytes.data() + i + 4, image.bytes.data() + i, 4);
        std::memcpy(image.bytes.data() + i + 8, image.bytes.data() + i, 4);
      }
    }
    return image;
  } catch (const std::exception& e) {
    // The flag decides, not the exception's type or text, so a short read is reported the same way
    // however the library passes it on.
    if (stream.ran_out) return failed(TRUNCATED);
    return failed(std::string("OpenEXR: ") + e.what());
  }
}

EncodeResult encode_exr(const ImageView& image) {
  if (image.layout.sample_bytes != 4) return Err{std::string("OpenEXR stores only float samples here")};
  if (image.width > INT32_MAX || image.height > INT32_MAX) return Err{std::string("OpenEXR image size out of range")};
  const uint32_t count = image.layout.channels;
  const size_t pixel = count * sizeof(float);
  try {
    Imf::Header header(int(image.width), int(image.height));
    header.compression() = Imf::ZIP_COMPRESSION;
    const char* names[] = {"R", "G", "B", "A"};
    for (uint32_t c = 0; c < count; ++c) header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
    MemoryOutput stream;
    {
      // The inner scope matters: the library completes the file, including its chunk offset table,
      // when the OutputFile is destroyed, so the bytes may be taken only after that.
      Imf::OutputFile file(stream, header, 1);
      Imf::FrameBuffer frame;
      // Slice takes a mutable pointer, though writing only reads through it. The window starts at
      // (0, 0), so base needs no shift as it does in decoding.
      char* base = const_cast<char*>(reinterpret_cast<const char*>(image.pixels.data()));
      for (uint32_t c = 0; c < count; ++c)
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), pixel, pixel * image.width));
      file.setFrameBuffer(frame);
      file.writePixels(int(image.height));
    }
    return std::move(stream.bytes);
  } catch (const std::exception& e) {
    return Err{std::string("OpenEXR: ") + e.what()};
  }
}

}  // namespace tesmo::codec
