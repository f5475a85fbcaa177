// ImmutableString: a text stored once per process and shared. Comparing and hashing cost one
// word, because every distinct text has exactly one record, made when the text is first
// interned and kept until the process ends.
//
// Records are found by the 64-bit text hash. Texts whose hashes collide still get a record
// each: interning compares the text within the hash's bucket, and equality compares records,
// so two different texts are never taken for one another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <memory>

#include "core/fwd.hpp"
#include "core/hash.hpp"

namespace tesmo {

// The shared, immutable record of one text. Never changes once made, so it is read without a
// lock.
struct ImmutableStringData {
  std::string text;
  uint64_t hash = 0;
  // The next record whose text has the same hash; only touched under the storage's lock.
  mutable const ImmutableStringData* next_same_hash = nullptr;
};

class ImmutableString;

class ImmutableStringStorage {
 public:
  using HashFunction = uint64_t (*)(std::string_view);

  // The process's storage, made on first use and never dropped.
  static ImmutableStringStorage& global();

  // A storage of its own (tests): strings made from it must not outlive it.
  explicit ImmutableStringStorage(HashFunction hash = &fx_hash_text);
  ImmutableStringStorage(const ImmutableStringStorage&) = delete;
  ImmutableStringStorage& operator=(const ImmutableStringStorage&) = delete;
  ~ImmutableStringStorage();

  ImmutableString intern(std::string_view text);
  ImmutableString intern(const char* text);
  // A new text's buffer becomes the record's text without a copy.
  ImmutableString intern(std::string&& text);

  // Number of distinct texts stored.
  size_t size();

 private:
  struct Entries;  // in sstorage.cpp, which alone needs the map and the lock
  template <class Text>
  const ImmutableStringData* find_or_add(Text&& text);

  HashFunction hash_;
  std::unique_ptr<Mutex<Entries>> entries_;
};

class ImmutableString {
 public:
  // The empty text.
  ImmutableString();
  explicit ImmutableString(std::string_view text)
      : data_(ImmutableStringStorage::global().intern(text).data_) {}
  explicit ImmutableString(const char* text) : ImmutableString(std::string_view(text)) {}
  explicit ImmutableString(const std::string& text) : ImmutableString(std::string_view(text)) {}
  explicit ImmutableString(std::string&& text)
      : data_(ImmutableStringStorage::global().intern(std::move(text)).data_) {}

  const std::string& text() const { return data_->text; }
  std::string_view view() const { return data_->text; }
  const char* c_str() const { return data_->text.c_str(); }
  size_t size() const { return data_->text.size(); }
  bool empty() const { return data_->text.empty(); }
  uint64_t hash() const { return data_->hash; }
  const ImmutableStringData* data() const { return data_; }

  // One record per text: equal exactly when the records are the same.
  friend bool operator==(const ImmutableString& a, const ImmutableString& b) {
    return a.data_ == b.data_;
  }

 private:
  friend class ImmutableStringStorage;
  explicit ImmutableString(const ImmutableStringData* data) : data_(data) {}

  const ImmutableStringData* data_;
};

inline ImmutableString ImmutableStringStorage::intern(const char* text) {
  return intern(std::string_view(text));
}

class DebugFormatter;
// Prints exactly like an ordinary text: the shared text, quoted with escapes.
void debug_form(DebugFormatter& f, const ImmutableString& s);

}  // namespace tesmo

template <>
struct std::hash<tesmo::ImmutableString> {
  // The stored hash is the map's hash; the text is never hashed again.
  size_t operator()(const tesmo::ImmutableString& s) const noexcept {
    return static_cast<size_t>(s.hash());
  }
};
