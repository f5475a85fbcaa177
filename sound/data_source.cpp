/*
 * Gives encoded sound one byte-stream interface over two stores, a file reader and a block of
 * memory, while the two kinds of decoded samples refuse byte access. Each call branches on the
 * variant's index, and both stores keep a position of their own that read advances and seek sets.
 * That position may stand past the end; the file reader is then held at its end.
 */
#include "sound/data_source.hpp"

#include <cstring>
#include <limits>

#include "core/fatal.hpp"
#include "resource/io.hpp"

namespace tesmo {

namespace {
constexpr std::string_view BAD_SEEK = "invalid seek to a negative or overflowing position";

[[noreturn]] void no_read() {
  fatal("internal error: entered unreachable code: Raw data source does not supports Read trait!");
}
[[noreturn]] void no_seek() {
  fatal("internal error: entered unreachable code: Raw data source does not supports Seek trait!");
}

// base + offset within [0, i64 max], or none.
std::optional<uint64_t> offset_position(uint64_t base, int64_t offset) {
  if (base > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  const int64_t b = static_cast<int64_t>(base);
  int64_t sum = 0;
  // A base of 10 with offset -4 gives 6; with -11 the sum is -1 and there is no target. The
  // builtin catches a sum past the 64-bit range, where plain signed addition would be undefined.
  if (__builtin_add_overflow(b, offset, &sum) || sum < 0) return std::nullopt;
  return static_cast<uint64_t>(sum);
}
}  // namespace

SoundDataSource SoundDataSource::file(std::string path, std::unique_ptr<FileReader> reader) {
  return SoundDataSource(File{std::move(path), std::shared_ptr<FileReader>(std::move(reader)), 0});
}

Result<size_t, std::string> SoundDataSource::read(std::span<uint8_t> out) {
  switch (v_.index()) {
    case 0: {
      File& f = std::get<0>(v_);
      auto r = f.reader->read(out);
      if (r.is_err()) return Err{r.error().to_string()};
      f.position += *r;
      return *r;
    }
    case 1: {
      Memory& m = std::get<1>(v_);
      // A position past the end is brought back to the end, so the subtraction below cannot wrap
      // and the read gives 0.
      const uint64_t at = std::min<uint64_t>(m.position, m.bytes.size());
      const size_t count = static_cast<size_t>(std::min<uint64_t>(m.bytes.size() - at, out.size()));
      if (count) std::memcpy(out.data(), m.bytes.data() + at, count);
      m.position += count;
      return count;
    }
    default: no_read();
  }
}

Result<void, std::string> SoundDataSource::read_exact(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const size_t n = TESMO_TRY(read(out.subspan(done)));
    // Without this exit a source at its end would keep the loop running forever.
    if (n == 0) return Err{std::string("failed to fill whole buffer")};
    done += n;
  }
  return {};
}

Result<uint64_t, std::string> SoundDataSource::seek(SeekFrom from, int64_t offset) {
  if (v_.index() >= 2) no_seek();
  // The raw kinds were turned away above, so byte_length has a value here.
  const uint64_t length = *byte_length();
  uint64_t& position = v_.index() == 0 ? std::get<0>(v_).position : std::get<1>(v_).position;
  const uint64_t base = from == SeekFrom::Start ? 0 : from == SeekFrom::End ? length : position;
  std::optional<uint64_t> target = offset_position(base, offset);
  if (!target) return Err{std::string(BAD_SEEK)};
  if (v_.index() == 0) {
    // The file reader cannot stand past its end; a read there gives nothing, as for memory.
    auto r = std::get<0>(v_).reader->seek(std::min(*target, length));
    if (r.is_err()) return Err{r.error().to_string()};
  }
  // Set only after the reader has moved, so a failed seek keeps the old position. With length 100
  // and target 150 the reader stands at 100 and position says 150.
  position = *target;
  return *target;
}

Result<uint64_t, std::string> SoundDataSource::position() const {
  switch (v_.index()) {
    case 0: return std::get<0>(v_).position;
    case 1: return std::get<1>(v_).position;
    default: no_seek();
  }
}

std::optional<uint64_t> SoundDataSource::byte_length() const {
  switch (v_.index()) {
    case 0: return std::get<0>(v_).reader->byte_count();
    case 1: return std::get<1>(v_).bytes.size();
    default: return std::nullopt;
  }
}

std::optional<std::string> SoundDataSource::extension_hint() const {
  if (v_.index() != 0) return std::nullopt;
  const std::string& path = std::get<0>(v_).path;
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz" and "a." gives an empty hint; ".ogg" counts as a name without an
  // extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace tesmo
