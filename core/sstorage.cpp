#include "core/sstorage.hpp"

#include <deque>
#include <unordered_map>
#include <utility>

#include "core/safelock.hpp"

namespace tesmo {

struct ImmutableStringStorage::Entries {
  std::unordered_map<uint64_t, const ImmutableStringData*> by_hash;
  std::deque<ImmutableStringData> records;  // stable addresses
};

ImmutableStringStorage& ImmutableStringStorage::global() {
  // Never destroyed: strings may be used by threads still running while the process exits.
  static auto* storage = new ImmutableStringStorage();
  return *storage;
}

ImmutableStringStorage::ImmutableStringStorage(HashFunction hash)
    : hash_(hash), entries_(std::make_unique<Mutex<Entries>>()) {}
ImmutableStringStorage::~ImmutableStringStorage() = default;

template <class Text>
const ImmutableStringData* ImmutableStringStorage::find_or_add(Text&& text) {
  auto entries = lock_with_timeout(*entries_);
  const uint64_t hash = hash_(text);
  auto [slot, inserted] = entries->by_hash.try_emplace(hash, nullptr);
  const ImmutableStringData** link = &slot->second;
  if (!inserted) {
    for (; *link; link = &(*link)->next_same_hash)
      if ((*link)->text == text) return *link;
  }
  // Only the chain's last link is written, and only here under the lock; readers outside the
  // lock never look at it.
  ImmutableStringData& record =
      entries->records.emplace_back(ImmutableStringData{std::string(std::forward<Text>(text)), hash});
  *link = &record;
  return &record;
}

ImmutableString ImmutableStringStorage::intern(std::string_view text) {
  return ImmutableString(find_or_add(text));
}

ImmutableString ImmutableStringStorage::intern(std::string&& text) {
  return ImmutableString(find_or_add(std::move(text)));
}

size_t ImmutableStringStorage::size() { return lock_with_timeout(*entries_)->records.size(); }

ImmutableString::ImmutableString() {
  // Made once; after that a default string costs no lock.
  static const ImmutableStringData* empty = ImmutableStringStorage::global().intern("").data_;
  data_ = empty;
}

}  // namespace tesmo
