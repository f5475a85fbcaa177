// The binary encoding. Every count and offset in the file is checked against the bytes that are
// really there before anything is read or reserved for it, so a damaged or hostile file gives an
// error, never an overread or an allocation its own size cannot back.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/utf8.hpp"
#include "import/fbx/document/document.hpp"

namespace tesmo {
namespace {

using Bytes = std::span<const uint8_t>;

size_t element_size(uint8_t code) {
  switch (code) {
    case 'b':
    case 'c':
      return 1;
    case 'f':
    case 'i':
      return 4;
    default:  // 'd', 'l'
      return 8;
  }
}

// A little-endian cursor over one buffer (the file, or the inflated bytes of one array).
class Cursor {
 public:
  explicit Cursor(Bytes data) : data_(data) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }

  Result<Bytes, FbxError> take(uint64_t count) {
    if (count > remaining()) return Err{FbxError::end_of_data()};
    Bytes out = data_.subspan(pos_, size_t(count));
    pos_ += size_t(count);
    return out;
  }
  Result<uint64_t, FbxError> uint(size_t width) {
    Bytes b = TESMO_TRY(take(width));
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;) v = v << 8 | b[i];
    return v;
  }
  Result<uint8_t, FbxError> byte() {
    if (pos_ >= data_.size()) return Err{FbxError::end_of_data()};
    return data_[pos_++];
  }

 private:
  Bytes data_;
  size_t pos_ = 0;
};

template <class T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the engine runs on little-endian machines only
  return v;
}

// One value of a scalar code, or an element of an array of the lowercase code.
Result<FbxAttribute, FbxError> read_scalar_attribute(Cursor& in, uint8_t code) {
  switch (code) {
    case 'C':
    case 'b':
      return FbxAttribute::boolean(TESMO_TRY(in.byte()) != 0);
    case 'c':  // bytes (a thumbnail's pixels): each one its value
      return FbxAttribute::i32(TESMO_TRY(in.byte()));
    case 'Y':
      return FbxAttribute::i32(load<int16_t>(TESMO_TRY(in.take(2)).data()));
    case 'I':
    case 'i':
      return FbxAttribute::i32(load<int32_t>(TESMO_TRY(in.take(4)).data()));
    case 'F':
    case 'f':
      return FbxAttribute::f32(load<float>(TESMO_TRY(in.take(4)).data()));
    case 'D':
    case 'd':
      return FbxAttribute::f64(load<double>(TESMO_TRY(in.take(8)).data()));
    case 'L':
    case 'l':
      return FbxAttribute::i64(load<int64_t>(TESMO_TRY(in.take(8)).data()));
    default:
      return Err{FbxError::unknown_attribute_type(code)};
  }
}

// The text before the first zero byte: binary files write "Name\0\1Class" where ASCII files
// write "Class::Name".
Result<FbxAttribute, FbxError> read_string_attribute(Cursor& in) {
  uint64_t length = TESMO_TRY(in.uint(4));
  Bytes bytes = TESMO_TRY(in.take(length));
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text = text.substr(0, text.find('\0'));
  if (!is_valid_utf8(text)) return Err{FbxError::of(FbxError::Kind::InvalidString)};
  return FbxAttribute::string(std::string(text));
}

// Inflates a zlib stream, but never past `limit` bytes: the array needs no more, and a small
// stream that claims a huge count must not be allowed to fill memory first.
Result<std::vector<uint8_t>, FbxError> inflate_limited(Bytes compressed, size_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Err{FbxError::custom("inflater could not start")};
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = uInt(compressed.size());

  std::vector<uint8_t> out;
  // Deflate rarely shrinks vertex data by more than four times; grow from there if it did.
  out.resize(std::min(limit, std::max<size_t>(compressed.size() * 4, 4096)));
  size_t produced = 0;
  int status = Z_OK;
  while (produced < limit) {
    if (produced == out.size()) out.resize(std::min(limit, out.size() * 2));
    stream.next_out = out.data() + produced;
    stream.avail_out = uInt(std::min<size_t>(out.size() - produced, UINT32_MAX));
    status = inflate(&stream, Z_NO_FLUSH);
    produced = size_t(stream.next_out - out.data());
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      inflateEnd(&stream);
      return Err{FbxError::custom("the compressed stream ends before its last block")};
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      std::string message = stream.msg ? stream.msg : zError(status);
      inflateEnd(&stream);
      return Err{FbxError::custom(std::move(message))};
    }
  }
  inflateEnd(&stream);
  out.resize(produced);
  return out;
}

class BinaryReader {
 public:
  BinaryReader(Bytes data, int32_t version, FbxDocument& document)
      : data_(data), in_(data), wide_(version >= 7500), document_(document) {}

  Result<Unit, FbxError> read_top_level() {
    TESMO_TRY_VOID(in_.take(27));
    while (in_.remaining() > 0) {
      Handle<FbxNode> record = TESMO_TRY(read_record(1));
      // The first null record ends the list; the footer behind it is not read.
      if (record.is_none()) break;
      attach(record, document_.root);
    }
    return Unit{};
  }

 private:
  size_t field_width() const { return wide_ ? 8 : 4; }
  size_t null_record_size() const { return wide_ ? 25 : 13; }

  void attach(Handle<FbxNode> child, Handle<FbxNode> parent) {
    document_.nodes.borrow_mut(child).parent = parent;
    document_.nodes.borrow_mut(parent).children.push_back(child);
  }

  // The record's handle, or none for a null record (then only its end-offset field is read).
  Result<Handle<FbxNode>, FbxError> read_record(size_t depth) {
    const size_t start = in_.position();
    const uint64_t end = TESMO_TRY(in_.uint(field_width()));
    if (end == 0) return Handle<FbxNode>::none();
    if (end > data_.size())
      return Err{FbxError::custom("a record ends at " + std::to_string(end) + ", behind the end of the file (" +
                                  std::to_string(data_.size()) + " bytes)")};
    if (end <= start)
      return Err{FbxError::custom("a record ends at " + std::to_string(end) + ", before its start at " +
                                  std::to_string(start))};
    const uint64_t property_count = TESMO_TRY(in_.uint(field_width()));
    TESMO_TRY_VOID(in_.uint(field_width()));  // the property list's length: not needed
    const uint8_t name_length = TESMO_TRY(in_.byte());
    Bytes name_bytes = TESMO_TRY(in_.take(name_length));
    std::string name(reinterpret_cast<const char*>(name_bytes.data()), name_bytes.size());
    if (!is_valid_utf8(name)) return Err{FbxError::of(FbxError::Kind::InvalidString)};

    // Handles, not references: every spawn may move the pool's records.
    const Handle<FbxNode> self = document_.nodes.spawn(FbxNode{std::move(name), {}, {}, {}});
    std::vector<FbxAttribute> attributes;
    // Every property takes at least its code byte.
    attributes.reserve(size_t(std::min<uint64_t>(property_count, in_.remaining())));
    for (uint64_t i = 0; i < property_count; ++i) {
      const uint8_t code = TESMO_TRY(in_.byte());
      switch (code) {
        case 'C':
        case 'Y':
        case 'I':
        case 'F':
        case 'D':
        case 'L':
          attributes.push_back(TESMO_TRY(read_scalar_attribute(in_, code)));
          break;
        case 'S':
          attributes.push_back(TESMO_TRY(read_string_attribute(in_)));
          break;
        case 'R': {
          uint64_t length = TESMO_TRY(in_.uint(4));
          Bytes raw = TESMO_TRY(in_.take(length));
          attributes.push_back(FbxAttribute::raw({raw.begin(), raw.end()}));
          break;
        }
        case 'b':
        case 'c':
        case 'd':
        case 'f':
        case 'i':
        case 'l': {
          std::vector<FbxAttribute> elements = TESMO_TRY(read_array(code));
          Handle<FbxNode> array = document_.nodes.spawn(FbxNode{"a", std::move(elements), {}, {}});
          attach(array, self);
          break;
        }
        default:
          // Its payload's size is unknown: skipping the code alone would read the payload as
          // the properties and records that follow.
          return Err{FbxError::unknown_attribute_type(code, document_.nodes.borrow(self).name)};
      }
    }
    document_.nodes.borrow_mut(self).attributes = std::move(attributes);

    if (in_.position() < end) {
      const uint64_t limit = end - null_record_size();
      while (in_.position() < limit) {
        if (depth >= FBX_MAX_NESTING)
          return Err{FbxError::custom("records are nested deeper than " + std::to_string(FBX_MAX_NESTING) +
                                      " levels")};
        Handle<FbxNode> child = TESMO_TRY(read_record(depth + 1));
        // A null record inside the list ends this record, and every enclosing one, as a null
        // record; what was read of them stays in the pool, unattached.
        if (child.is_none()) return Handle<FbxNode>::none();
        attach(child, self);
      }
      // Some writers end a nested list at the record's end offset with no null record: there is
      // none to read then, and reading one anyway would take the next record's bytes.
      if (in_.position() < end) {
        Bytes null_record = TESMO_TRY(in_.take(null_record_size()));
        if (std::any_of(null_record.begin(), null_record.end(), [](uint8_t b) { return b != 0; }))
          return Err{FbxError::of(FbxError::Kind::InvalidNullRecord)};
      }
    }
    return self;
  }

  Result<std::vector<FbxAttribute>, FbxError> read_array(uint8_t code) {
    const uint64_t count = TESMO_TRY(in_.uint(4));
    const uint64_t encoding = TESMO_TRY(in_.uint(4));
    const uint64_t compressed_length = TESMO_TRY(in_.uint(4));
    const uint64_t byte_count = count * element_size(code);  // at most 2^35: no overflow

    std::vector<uint8_t> inflated;
    Bytes elements_bytes;
    if (encoding == 0) {
      elements_bytes = TESMO_TRY(in_.take(byte_count));
    } else {
      Bytes compressed = TESMO_TRY(in_.take(compressed_length));
      inflated = TESMO_TRY(inflate_limited(compressed, size_t(byte_count)));
      if (inflated.size() < byte_count) return Err{FbxError::end_of_data()};
      elements_bytes = inflated;
    }

    Cursor elements_in(elements_bytes);
    std::vector<FbxAttribute> elements;
    elements.reserve(size_t(count));  // the bytes for every element are there by now
    for (uint64_t i = 0; i < count; ++i) elements.push_back(TESMO_TRY(read_scalar_attribute(elements_in, code)));
    return elements;
  }

  Bytes data_;
  Cursor in_;
  bool wide_;
  FbxDocument& document_;
};

}  // namespace

Result<FbxDocument, FbxError> read_binary(std::span<const uint8_t> bytes) {
  if (bytes.size() < 27) return Err{FbxError::end_of_data()};
  const int32_t version = load<int32_t>(bytes.data() + 23);
  if (version < 7100) return Err{FbxError::unsupported_version(version)};

  FbxDocument document;
  document.root = document.nodes.spawn(FbxNode{"__ROOT__", {}, {}, {}});
  BinaryReader reader(bytes, version, document);
  TESMO_TRY_VOID(reader.read_top_level());
  return document;
}

}  // namespace tesmo
