// Binary FBX files byte by byte, for the tests that need a layout no well-formed writer makes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tesmo::test {

class RawFbx {
 public:
  explicit RawFbx(int32_t version) : wide_(version >= 7500) {
    const char magic[] = "Kaydara FBX Binary  ";
    bytes.assign(magic, magic + 20);  // assign: GCC 12 misreads an insert into an empty vector
    bytes.push_back(0);
    bytes.push_back(0x1A);
    bytes.push_back(0);
    put(uint32_t(version), 4);
  }

  size_t width() const { return wide_ ? 8 : 4; }
  size_t null_size() const { return wide_ ? 25 : 13; }

  // Opens a record; its properties and nested records follow, then close().
  size_t open(std::string_view name, uint64_t property_count) {
    const size_t start = bytes.size();
    put(0, width());
    put(property_count, width());
    put(0, width());
    bytes.push_back(uint8_t(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return start;
  }
  // Ends the record here, with the null record behind nested records when asked.
  void close(size_t start, bool with_null_record) {
    if (with_null_record) null_record();
    patch(start, bytes.size());
  }
  void null_record() { bytes.insert(bytes.end(), null_size(), 0); }

  void int_property(int32_t v) {
    bytes.push_back('I');
    put(uint32_t(v), 4);
  }
  void string_property(std::string_view s) {
    bytes.push_back('S');
    put(s.size(), 4);
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  template <class T>
  void scalar(char code, T v) {
    bytes.push_back(uint8_t(code));
    append(v);
  }
  void double_array(const std::vector<double>& values, bool deflate) {
    std::vector<uint8_t> plain(values.size() * 8);
    if (!values.empty()) std::memcpy(plain.data(), values.data(), plain.size());
    raw_array('d', uint32_t(values.size()), plain, deflate);
  }
  // An array whose payload is given as bytes: deflated when asked, count as given.
  void raw_array(char code, uint32_t count, const std::vector<uint8_t>& payload, bool deflate,
                 uint32_t stated_length = UINT32_MAX) {
    bytes.push_back(uint8_t(code));
    put(count, 4);
    std::vector<uint8_t> stored = payload;
    if (deflate) {
      uLongf length = compressBound(uLong(payload.size()));
      stored.resize(length);
      compress(stored.data(), &length, payload.data(), uLong(payload.size()));
      stored.resize(length);
    }
    put(deflate ? 1 : 0, 4);
    put(stated_length == UINT32_MAX ? stored.size() : stated_length, 4);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
  }

  void put(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  template <class T>
  void append(T v) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    bytes.insert(bytes.end(), b, b + sizeof v);
  }
  void patch(size_t at, uint64_t v) {
    for (size_t i = 0; i < width(); ++i) bytes[at + i] = uint8_t(v >> (8 * i));
  }

  std::vector<uint8_t> bytes;

 private:
  bool wide_;
};

}  // namespace tesmo::test
