/*
 * Serialises an FbxDocument tree into the bytes of a binary FBX file, and gives text documents the
 * typed attributes that such a file holds. Text goes through read_ascii, then typed_like_binary
 * turns strings into numbers and reorders class names, and Writer emits a header, the records
 * depth first, a null record and a footer. Writer's methods append to one buffer, so its size
 * doubles as the current file offset; record headers go in as zeros and are patched once their
 * contents are in place. An unreadable text or an array element that cannot be stored stops the
 * program through fatal.
 */
#include "import/fbx/testing/binary_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/fatal.hpp"
#include "core/float_text.hpp"

namespace tesmo::test {
namespace {

// Tests by a round trip through float: 0.5 comes back equal, 0.1 does not. A NaN compares unequal
// to itself and so counts as inexact. Callers pass Double or Float attributes.
bool exact_in_float(const FbxAttribute& a) {
  const double d = a.as_f64().value();
  return double(float(d)) == d;
}

// Keeps references to the document and the options, so both must outlive it. One object writes one
// file, since write() moves the buffer out.
class Writer {
 public:
  Writer(const FbxDocument& document, const FbxWriteOptions& options)
      : document_(document), options_(options), wide_(options.version >= 7500) {}

  std::vector<uint8_t> write() {
    const char magic[] = "Kaydara FBX Binary  ";
    // The array has 21 bytes with its terminator; 20 are copied, and the three pushes and the
    // version bring the header to 27 bytes.
    out_.assign(magic, magic + 20);  // assign: GCC 12 misreads an insert into an empty vector
    out_.push_back(0x00);
    out_.push_back(0x1A);
    out_.push_back(0x00);
    put(uint32_t(options_.version), 4);
    // The root gets no record of its own. Nodes at this level are written as records even when
    // is_array would hold for them, as there is no parent record to carry the property.
    for (Handle<FbxNode> child : document_.node(document_.root).children) write_record(child);
    put_zeros(null_size());
    // A footer of the kind real files carry; the reader stops at the null record before it.
    const uint8_t footer[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
    out_.insert(out_.end(), footer, footer + 16);
    // A member is not moved implicitly on return, so without std::move the whole buffer would be
    // copied.
    return std::move(out_);
  }

 private:
  size_t width() const { return wide_ ? 8 : 4; }
  // A null record is a header of zeros: three fields of width() and one name length byte, so 3 * 4
  // + 1 = 13 or 3 * 8 + 1 = 25.
  size_t null_size() const { return wide_ ? 25 : 13; }

  // Writes the low bytes first whatever the host's order: 7400 (0x1CE8) in four bytes becomes E8
  // 1C 00 00.
  void put(uint64_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out_.push_back(uint8_t(v >> (8 * i)));
  }
  // Copies the value's bytes in the host's order, which matches that of put on a little-endian
  // host.
  template <class T>
  void put_raw(T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    out_.insert(out_.end(), b, b + sizeof v);
  }
  void put_zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  // Overwrites width() bytes that are already in the buffer. It takes an index because appending
  // may reallocate the buffer and would leave a pointer dangling.
  void patch(size_t at, uint64_t v) {
    for (size_t i = 0; i < width(); ++i) out_[at + i] = uint8_t(v >> (8 * i));
  }

  bool is_array(const FbxNode& node) const { return node.name == "a" && node.children.empty(); }

  // Writes the header, the properties, then the nested records by recursion. The two passes over
  // the children matter: arrays are properties of this record and must lie before the first nested
  // record, inside the measured property list.
  void write_record(Handle<FbxNode> handle) {
    const FbxNode& node = document_.node(handle);
    const size_t start = out_.size();
    put(0, width());  // end offset, patched below
    put(0, width());  // property count
    put(0, width());  // property list length
    // The length has a single byte, so a name may be at most 255 bytes long.
    out_.push_back(uint8_t(node.name.size()));
    out_.insert(out_.end(), node.name.begin(), node.name.end());

    const size_t properties_start = out_.size();
    uint64_t property_count = 0;
    for (const FbxAttribute& attribute : node.attributes) {
      write_attribute(attribute);
      ++property_count;
    }
    bool nested = false;
    // The name looked up is that of the holder, such as "Vertices", not the "a" below it.
    const bool bytes = std::find(options_.byte_arrays.begin(), options_.byte_arrays.end(), node.name) !=
                       options_.byte_arrays.end();
    for (Handle<FbxNode> child : node.children) {
      if (is_array(document_.node(child))) {
        write_array(document_.node(child).attributes, bytes);
        ++property_count;
      } else {
        nested = true;
      }
    }
    const size_t properties_length = out_.size() - properties_start;
    for (Handle<FbxNode> child : node.children)
      if (!is_array(document_.node(child))) write_record(child);
    // A record whose children are all arrays counts as a leaf here, because nested is set by real
    // child records alone.
    if (nested ? !options_.lists_without_null_records : options_.null_record_after_leaves) put_zeros(null_size());

    // The end offset counts from the start of the file and is taken after the null record, which
    // therefore lies inside the record.
    patch(start, out_.size());
    patch(start + width(), property_count);
    patch(start + 2 * width(), properties_length);
  }

  // Each property is a one-letter type code followed by its value. The index given to std::get has
  // to be the position of the kind's type in Value.
  void write_attribute(const FbxAttribute& attribute) {
    const FbxAttribute::Value& v = attribute.value();
    switch (attribute.kind()) {
      case FbxAttribute::Kind::Double:
        if (options_.single_floats && exact_in_float(attribute)) {
          out_.push_back('F');
          put_raw(float(std::get<0>(v)));
        } else {
          out_.push_back('D');
          put_raw(std::get<0>(v));
        }
        break;
      case FbxAttribute::Kind::Float:
        out_.push_back('F');
        put_raw(std::get<1>(v));
        break;
      case FbxAttribute::Kind::Integer: {
        // Picks some of the small integers so that a file mixes both codes: 3, 10 and 101 leave
        // remainder 3 and go out as 'Y', while 102 becomes 'I'. A negative number has no positive
        // remainder and always becomes 'I'.
        const int32_t i = std::get<2>(v);
        // Small numbers the way exporters write flags: as 16-bit values.
        if (i >= INT16_MIN && i <= INT16_MAX && (i % 7) == 3) {
          out_.push_back('Y');
          put_raw(int16_t(i));
        } else {
          out_.push_back('I');
          put_raw(i);
        }
        break;
      }
      case FbxAttribute::Kind::Long:
        out_.push_back('L');
        put_raw(std::get<3>(v));
        break;
      case FbxAttribute::Kind::Bool:
        out_.push_back('C');
        out_.push_back(std::get<4>(v) ? 1 : 0);
        break;
      case FbxAttribute::Kind::String: {
        const std::string& s = std::get<5>(v);
        out_.push_back('S');
        // The length counts bytes, so the zero byte inside a "Name", 0, 1, "Class" text does not
        // cut it short.
        put(s.size(), 4);
        out_.insert(out_.end(), s.begin(), s.end());
        break;
      }
      case FbxAttribute::Kind::RawData: {
        const auto& raw = std::get<6>(v);
        out_.push_back('R');
        put(raw.size(), 4);
        out_.insert(out_.end(), raw.begin(), raw.end());
        break;
      }
    }
  }

  // Scans the kinds first, since one code covers the whole array, then converts every element to
  // it. The output is the code, the element count, an encoding number (0 plain, 1 deflated), the
  // byte length and the data. An empty list is not all_bool and gets 'i', unless bytes are asked
  // for.
  void write_array(const std::vector<FbxAttribute>& elements, bool bytes) {
    // The widest kind among the elements decides the array's code.
    bool all_bool = !elements.empty(), any_real = false, any_long = false, all_single = true;
    for (const FbxAttribute& e : elements) {
      switch (e.kind()) {
        case FbxAttribute::Kind::Double:
        case FbxAttribute::Kind::Float:
          any_real = true;
          all_single &= exact_in_float(e);
          break;
        case FbxAttribute::Kind::Long:
          any_long = true;
          break;
        case FbxAttribute::Kind::Integer:
        case FbxAttribute::Kind::Bool:
          break;
        default:
          fatal("the binary writer cannot store a text or raw bytes in an array");
      }
      all_bool &= e.kind() == FbxAttribute::Kind::Bool;
    }
    // The order is the rule: a byte holder wins over all kinds, and a real number wins over a
    // Long. Integer 1 with Double 0.5 gives 'd', or 'f' under single_floats; Bool with Integer
    // gives 'i'.
    const char code = bytes      ? 'c'
                      : all_bool ? 'b'
                      : any_real ? (options_.single_floats && all_single ? 'f' : 'd')
                      : any_long ? 'l'
                                 : 'i';
    std::vector<uint8_t> plain;
    // The type of the converted value sets the element size, so each case below must use the
    // accessor that fits its code.
    auto append = [&](auto value) {
      uint8_t b[sizeof value];
      std::memcpy(b, &value, sizeof value);
      plain.insert(plain.end(), b, b + sizeof value);
    };
    for (const FbxAttribute& e : elements) {
      switch (code) {
        case 'd':
          append(e.as_f64().value());
          break;
        case 'f':
          append(e.as_f32().value());
          break;
        case 'l':
          append(e.as_i64().value());
          break;
        case 'b':
          plain.push_back(e.as_i32().value() != 0);
          break;
        case 'c': {
          const int32_t value = e.as_i32().value();
          // Checked before the cast, which would turn 256 into 0 without notice.
          if (value < 0 || value > 255) fatal("a byte array holds a value outside 0 to 255");
          plain.push_back(uint8_t(value));
          break;
        }
        default:
          append(e.as_i32().value());
          break;
      }
    }
    out_.push_back(uint8_t(code));
    put(elements.size(), 4);
    if (!options_.deflate_arrays) {
      put(0, 4);
      put(plain.size(), 4);
      out_.insert(out_.end(), plain.begin(), plain.end());
      return;
    }
    // length is both input and output: compress2 takes the capacity from it and leaves the packed
    // size there, hence the resize afterwards.
    uLongf length = compressBound(uLong(plain.size()));
    std::vector<uint8_t> packed(length);
    if (compress2(packed.data(), &length, plain.data(), uLong(plain.size()), 6) != Z_OK)
      fatal("zlib failed to deflate an array");
    packed.resize(length);
    put(1, 4);
    put(packed.size(), 4);
    out_.insert(out_.end(), packed.begin(), packed.end());
  }

  const FbxDocument& document_;
  const FbxWriteOptions& options_;
  bool wide_;
  std::vector<uint8_t> out_;
};

bool has_digit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// Tries the narrowest reading first: whole number, other number, class name, and otherwise keeps
// the attribute as it is.
FbxAttribute typed(const FbxAttribute& attribute) {
  const std::string* text = attribute.if_string();
  if (!text) return attribute;
  if (auto i = attribute.as_i64(); i.is_ok()) {
    // A time such as 46186158000 is beyond INT32_MAX and becomes a Long, which later makes its
    // whole array 'l'.
    if (*i >= INT32_MIN && *i <= INT32_MAX) return FbxAttribute::i32(int32_t(*i));
    return FbxAttribute::i64(*i);
  }
  // Words without a digit, such as inf, never reach the number parser and stay text.
  if (has_digit(*text)) {
    if (auto d = parse_double_text(*text)) return FbxAttribute::f64(*d);
  }
  // Splits at the first "::", so "Model::A::B" has the class Model and the name "A::B";
  // "AnimCurve::" gives an empty name before the zero byte.
  if (size_t sep = text->find("::"); sep != std::string::npos) {
    std::string binary = text->substr(sep + 2);
    binary.push_back('\0');
    binary.push_back('\x01');
    binary += text->substr(0, sep);
    return FbxAttribute::string(std::move(binary));
  }
  return attribute;
}

}  // namespace

std::vector<uint8_t> write_fbx_binary(const FbxDocument& document, const FbxWriteOptions& options) {
  return Writer(document, options).write();
}

FbxDocument typed_like_binary(const FbxDocument& ascii) {
  FbxDocument out = ascii;
  for (auto [handle, node] : out.nodes.iter_mut()) {
    bool holds_array = false;
    // Handles are valid in the original and in its copy alike, so the children can be looked up in
    // ascii while out is being changed.
    for (Handle<FbxNode> child : node.children) holds_array |= ascii.node(child).name == "a";
    std::vector<FbxAttribute> attributes;
    for (const FbxAttribute& attribute : node.attributes) {
      const std::string* text = attribute.if_string();
      // If the count text stayed, the writer would emit it as a string property ahead of the
      // array. A '*' text in a record without an "a" child is kept.
      if (holds_array && text && text->starts_with('*')) continue;
      attributes.push_back(typed(attribute));
    }
    node.attributes = std::move(attributes);
  }
  return out;
}

// The span points into the text and copies nothing, so the text must outlive it.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<uint8_t> ascii_to_binary(std::string_view text, const FbxWriteOptions& options) {
  auto document = read_ascii(bytes_of(text));
  if (document.is_err()) fatal("a text fixture does not read: " + document.error().message());
  return write_fbx_binary(typed_like_binary(*document), options);
}

}  // namespace tesmo::test
