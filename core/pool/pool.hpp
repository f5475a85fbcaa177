// Pool<T, Payload>: a generational arena. Records are never removed or moved, so indices stay
// stable for the life of the pool; freed indices go on a stack and are reused last freed first,
// with the record's generation raised so old handles stop matching.
//
// A pool has no lock: one thread uses it at a time, through whatever owns it.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/fatal.hpp"
#include "core/fwd.hpp"
#include "core/pool/handle.hpp"
#include "core/result.hpp"

namespace tesmo {

// ---------------------------------------------------------------------------------------------
// Errors

enum class PoolErrorKind : uint8_t {
  InvalidIndex = 0,
  InvalidGeneration = 1,
  WrongType = 2,
  NoObject = 3,
  NoComponent = 4,
  AlreadyBorrowedMutably = 5,
  AlreadyBorrowedImmutably = 6,
  InvalidDependency = 7,
};

// Each kind carries one value: InvalidIndex the handle's index, InvalidGeneration the handle's
// generation, every other kind the whole handle. The unused half is kept 0 so errors compare
// by what they carry.
struct PoolError {
  PoolErrorKind kind = PoolErrorKind::InvalidIndex;
  ErasedHandle handle;

  static constexpr PoolError invalid_index(uint32_t index) {
    return {PoolErrorKind::InvalidIndex, {index, 0}};
  }
  static constexpr PoolError invalid_generation(uint32_t generation) {
    return {PoolErrorKind::InvalidGeneration, {0, generation}};
  }
  static constexpr PoolError of(PoolErrorKind kind, ErasedHandle handle) { return {kind, handle}; }

  // The error's text; its debug text is the same.
  std::string message() const;

  friend constexpr bool operator==(const PoolError&, const PoolError&) = default;
};

// Stops the program with the error's message.
[[noreturn]] void fatal_pool_error(const PoolError& error);

// ---------------------------------------------------------------------------------------------
// Payload containers: what a record keeps its object in.

template <class C, class T>
concept RecordPayload = std::default_initializable<C> && std::constructible_from<C, T&&> &&
                        requires(C& c, const C& cc, T&& value) {
                          { cc.is_some() } -> std::same_as<bool>;
                          { c.get() } -> std::same_as<T*>;
                          { cc.get() } -> std::same_as<const T*>;
                          { c.take() } -> std::same_as<std::optional<T>>;
                          { c.replace(std::move(value)) } -> std::same_as<std::optional<T>>;
                        };

namespace pool_detail {
template <size_t N>
struct PayloadPadding {
  unsigned char bytes[N];
};
template <>
struct PayloadPadding<0> {};
}  // namespace pool_detail

// Whether the objects of the records being dropped now own nothing that needs freeing, so that
// their destructors need not run: an owner that can tell (a visitor dropping a tree whose every
// byte lies in its arena) specialises this for its type, and the drop then does not read the
// records at all. For every other type it is false.
template <class T>
struct PoolDropsPlain {
  static constexpr bool now() { return false; }
};

// Where the records of a pool of T take their room: the heap's, but for a type whose pools hold
// millions of records made and dropped together (a visitor's regions), which specialises this.
template <class T>
struct PoolRecordStorage {
  template <class Record>
  using allocator = std::allocator<Record>;
};

namespace pool_detail {
template <class T>
concept PlainObject = std::is_trivially_copy_constructible_v<T> && std::is_trivially_move_constructible_v<T> &&
                      std::is_trivially_copy_assignable_v<T> && std::is_trivially_move_assignable_v<T> &&
                      std::is_trivially_destructible_v<T>;

template <class T>
struct InlineLayout {
  static constexpr size_t ALIGN = alignof(T) > 4 ? alignof(T) : 4;
  static constexpr size_t VALUE_END = (sizeof(T) + 3) / 4 * 4;
  static constexpr size_t SIZE = (sizeof(T) + 4 + ALIGN - 1) / ALIGN * ALIGN;
  // No record index reaches UINT32_MAX, so an empty payload never matches a handle.
  static constexpr uint32_t EMPTY = UINT32_MAX;
};

// An inline payload's fields, with the copies, moves and destructor over them. Clang before 16
// takes the first destructor a class declares whatever its constraints, and counts a copy
// constructor whose constraints fail as one the class has: the members, trivial for a plain
// object and written out for any other, come from two specialisations of this, and InlinePayload
// declares none of its own.
template <class T, bool = PlainObject<T>>
struct InlineFields {
  InlineFields() noexcept : state_(InlineLayout<T>::EMPTY) {}

  template <class... Args>
  void emplace(uint32_t state, Args&&... args) {
    std::construct_at(&value_, std::forward<Args>(args)...);
    state_ = state;
  }
  void reset() { state_ = InlineLayout<T>::EMPTY; }

  union {
    T value_;
  };
  [[no_unique_address]] PayloadPadding<InlineLayout<T>::SIZE - 4 - InlineLayout<T>::VALUE_END> padding_;
  uint32_t state_;
};

template <class T>
struct InlineFields<T, false> {
  static constexpr uint32_t EMPTY = InlineLayout<T>::EMPTY;

  InlineFields() noexcept : state_(EMPTY) {}
  InlineFields(const InlineFields& other)
    requires std::is_copy_constructible_v<T>
      : state_(EMPTY) {
    if (other.state_ != EMPTY) emplace(other.state_, other.value_);
  }
  InlineFields(InlineFields&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
    requires std::is_move_constructible_v<T>
      : state_(EMPTY) {
    if (other.state_ != EMPTY) emplace(other.state_, std::move(other.value_));
  }
  InlineFields& operator=(const InlineFields& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>)
  {
    assign(other);
    return *this;
  }
  InlineFields& operator=(InlineFields&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                                         std::is_nothrow_move_assignable_v<T>)
    requires(std::is_move_constructible_v<T> && std::is_move_assignable_v<T>)
  {
    assign(std::move(other));
    return *this;
  }
  ~InlineFields() {
    if (!PoolDropsPlain<T>::now()) reset();
  }

  // A copy or move keeps the source's presence word, so a copied pool's records keep their keys.
  template <class... Args>
  void emplace(uint32_t state, Args&&... args) {
    std::construct_at(&value_, std::forward<Args>(args)...);
    state_ = state;
  }
  // Copy or move assignment, by what `other` is.
  template <class Other>
  void assign(Other&& other) {
    if (this == &other) return;
    if (other.state_ == EMPTY) {
      reset();
    } else if (state_ != EMPTY) {
      value_ = std::forward<Other>(other).value_;
      state_ = other.state_;
    } else {
      emplace(other.state_, std::forward<Other>(other).value_);
    }
  }
  void reset() {
    if (state_ != EMPTY) {
      state_ = EMPTY;
      value_.~T();
    }
  }

  union {
    T value_;
  };
  [[no_unique_address]] PayloadPadding<InlineLayout<T>::SIZE - 4 - InlineLayout<T>::VALUE_END> padding_;
  uint32_t state_;
};
}  // namespace pool_detail

// The default: the object inline in the record, with its presence as the payload's last four
// bytes. A record that puts its generation right after the payload then checks the generation
// and the presence with one 8-byte load and compare (see Pool::find). Records of plain objects
// grow and copy as bytes.
//
// The presence word is EMPTY or any other value for a present object; the pool sets it to the
// record's index, which makes the word [index][generation], a handle's own bytes.
template <class T>
class InlinePayload : pool_detail::InlineFields<T> {
  static constexpr size_t SIZE = pool_detail::InlineLayout<T>::SIZE;

 public:
  // No record index reaches UINT32_MAX, so an empty payload never matches a handle.
  static constexpr uint32_t EMPTY = pool_detail::InlineLayout<T>::EMPTY;
  // The presence word sits in the payload's last four bytes.
  static constexpr bool PRESENCE_WORD_LAST = true;

  InlinePayload() noexcept {
    static_assert(sizeof(InlinePayload) == SIZE, "the presence word must end the payload");
  }
  explicit InlinePayload(T&& value) { emplace(0, std::move(value)); }
  // The object made in place from `args`.
  template <class... Args>
  explicit InlinePayload(std::in_place_t, Args&&... args) {
    emplace(0, std::forward<Args>(args)...);
  }

  bool is_some() const { return state_ != EMPTY; }
  T* get() { return is_some() ? &value_ : nullptr; }
  const T* get() const { return is_some() ? &value_ : nullptr; }
  std::optional<T> take() {
    std::optional<T> out;
    if (is_some()) {
      out.emplace(std::move(value_));
      reset();
    }
    return out;
  }
  std::optional<T> replace(T&& value) {
    std::optional<T> out = take();
    emplace(0, std::move(value));
    return out;
  }
  // The pool's: marks the present object with its record's index (below UINT32_MAX).
  void set_presence_key(uint32_t key) { state_ = key; }
  // The pool's: makes the object from `args` in this empty payload, marked with `key`.
  template <class... Args>
  void make_in_empty(uint32_t key, Args&&... args) {
    emplace(key, std::forward<Args>(args)...);
  }

 private:
  using pool_detail::InlineFields<T>::emplace;
  using pool_detail::InlineFields<T>::reset;
  using pool_detail::InlineFields<T>::value_;
  using pool_detail::InlineFields<T>::state_;
};

// The object on the heap: records stay small for large objects, and an object's address
// survives the growth of the record list.
template <class T>
class BoxedPayload {
 public:
  BoxedPayload() = default;
  explicit BoxedPayload(T&& value) : box_(std::make_unique<T>(std::move(value))) {}
  template <class... Args>
  explicit BoxedPayload(std::in_place_t, Args&&... args) : box_(std::make_unique<T>(std::forward<Args>(args)...)) {}

  bool is_some() const { return box_ != nullptr; }
  T* get() { return box_.get(); }
  const T* get() const { return box_.get(); }
  std::optional<T> take() {
    if (!box_) return std::nullopt;
    std::optional<T> out(std::move(*box_));
    box_.reset();
    return out;
  }
  std::optional<T> replace(T&& value) {
    std::optional<T> out = take();
    box_ = std::make_unique<T>(std::move(value));
    return out;
  }

 private:
  std::unique_ptr<T> box_;
};

template <class T, class Payload>
struct PoolRecord {
  PoolRecord() = default;
  // The payload is made in place from `args`, with no temporary record.
  template <class... Args>
  explicit PoolRecord(uint32_t generation_, Args&&... args)
      : payload(std::forward<Args>(args)...), generation(generation_) {}

  // A borrow reads the generation, the payload's presence and the object: the generation sits
  // right after the payload so the three share a cache line (and, for an inline payload, the
  // presence and the generation form one 8-byte word), and the borrow state is 32-bit so a
  // record of a 28-byte object is 40 bytes, not 48 (a random borrow then touches one line, not
  // two, far more often).
  Payload payload;
  uint32_t generation = 1;
  // Borrow state inside a BorrowScope: 0 free, n > 0 shared n times, -1 exclusive.
  int32_t borrow_count = 0;
};

// ---------------------------------------------------------------------------------------------
// Ticket: the receipt for an object taken out of its record. It must go back to the pool through
// bring_back() or forget_ticket(); dropping it otherwise stops the program.

[[noreturn]] void fatal_ticket_dropped(uint32_t index);

template <class T>
class [[nodiscard]] Ticket {
 public:
  Ticket(Ticket&& other) noexcept : index_(other.index_), live_(std::exchange(other.live_, false)) {}
  Ticket& operator=(Ticket&&) = delete;
  Ticket(const Ticket&) = delete;
  ~Ticket() {
    if (live_) fatal_ticket_dropped(index_);
  }

  uint32_t index() const { return index_; }

 private:
  template <class, class>
  friend class Pool;
  explicit Ticket(uint32_t index) : index_(index) {}
  uint32_t consume() {
    live_ = false;
    return index_;
  }

  uint32_t index_;
  bool live_ = true;
};

template <class T, class Payload>
class BorrowScope;

// ---------------------------------------------------------------------------------------------

// Out-of-line parts that do not depend on T (cold paths and messages) live in pool.cpp.
namespace pool_detail {
[[noreturn]] void fatal_invalid_free_index(uint32_t index);
[[noreturn]] void fatal_spawn_into_live(uint32_t index);
[[noreturn]] void fatal_spawn_at_reserved();
[[noreturn]] void fatal_bad_ticket(uint32_t index);
[[noreturn]] void fatal_bring_back_into_live(uint32_t index);
[[noreturn]] void fatal_pair_same_index(uint32_t index);
[[noreturn]] void fatal_too_many_records();
[[noreturn]] void fatal_alive_count_overflow();
[[noreturn]] void fatal_record_count_overflow();
[[noreturn]] void fatal_too_many_shared_borrows(uint32_t index);
// The largest record count a pool may reach: every index and the count itself fit 32 bits.
inline constexpr size_t MAX_RECORDS = UINT32_MAX;
// Generation 0 is never handed out (index 0 with it is the none handle), also not when a
// record's generation wraps after 2^32 reuses.
constexpr uint32_t next_generation(uint32_t generation) {
  return generation == UINT32_MAX ? 1 : generation + 1;
}
}  // namespace pool_detail

template <class T, class Payload>  // Payload defaults to InlinePayload<T> (core/fwd.hpp)
class Pool {
  static_assert(RecordPayload<Payload, T>, "Payload must be a record payload container of T");

 public:
  using Record = PoolRecord<T, Payload>;
  using RecordVector = std::vector<Record, typename PoolRecordStorage<T>::template allocator<Record>>;
  using HandleType = Handle<T>;

  Pool() = default;
  Pool(const Pool&) = default;  // when the payload can be copied
  Pool& operator=(const Pool&) = default;
  Pool(Pool&&) noexcept = default;
  Pool& operator=(Pool&&) noexcept = default;

  HandleType spawn(T&& object);
  HandleType spawn(const T& object) { return spawn(T(object)); }
  // spawn() of an object made in its record from `args`, with no temporary moved in. Inline:
  // its callers make records by the million (the regions of a loaded tree) and have made room.
  template <class... Args>
  [[gnu::always_inline]] HandleType spawn_in_place(Args&&... args);
  HandleType peek_next_handle() const;

  // Puts the object at the handle's index; a generation of 0 lets the pool choose. A live
  // record there gives the object back unchanged.
  Result<HandleType, T> spawn_at(HandleType handle, T&& object);

  // For a reader that places records by the thousand, in index order (the regions of a loaded
  // tree): the vector's append stays a call in a large caller, so records are appended empty a
  // run at a time and made live one by one in place. `count` empty records appended at the end,
  // named by no free index, as a taken-out object's record is.
  void append_empty_records(size_t count) {
    if (count > pool_detail::MAX_RECORDS - records_.size()) pool_detail::fatal_too_many_records();
    records_.resize(records_.size() + count);
  }
  // An object made from `args` in the empty record `index`, one named by no free index (as
  // append_empty_records makes them), with the generation the record has.
  template <class... Args>
  [[gnu::always_inline]] HandleType spawn_in_empty(uint32_t index, Args&&... args) {
    Record& record = records_[index];
    if (record.payload.is_some()) [[unlikely]]
      pool_detail::fatal_spawn_into_live(index);
    if constexpr (requires { record.payload.make_in_empty(index, std::forward<Args>(args)...); })
      record.payload.make_in_empty(KEYED_RECORDS ? index : 0, std::forward<Args>(args)...);
    else
      record.payload.replace(T(std::forward<Args>(args)...));
    return {index, record.generation};
  }
  // Drops the records from `count` on, which must be empty and named by no free index: those
  // append_empty_records made and no object took.
  void drop_empty_records_from(size_t count) {
    for (size_t i = count; i < records_.size(); ++i)
      if (records_[i].payload.is_some()) pool_detail::fatal_spawn_into_live(static_cast<uint32_t>(i));
    for (uint32_t index : free_stack_)
      if (index != HOLE && index >= count) pool_detail::fatal_invalid_free_index(index);
    if (count < records_.size()) records_.resize(count);
  }

  Result<const T*, PoolError> try_borrow(HandleType handle) const {
    if (const Record* record = find(handle)) return record->payload.get();
    return Err{error_for(handle)};
  }
  Result<T*, PoolError> try_borrow_mut(HandleType handle) {
    if (Record* record = find(handle)) return record->payload.get();
    return Err{error_for(handle)};
  }
  const T& borrow(HandleType handle) const { return *checked(handle).payload.get(); }
  T& borrow_mut(HandleType handle) { return *checked(handle).payload.get(); }
  bool is_valid(HandleType handle) const { return find(handle) != nullptr; }

  std::pair<T&, T&> borrow_pair_mut(HandleType first, HandleType second);

  T free(HandleType handle);
  std::pair<Ticket<T>, T> take_out(HandleType handle);
  void bring_back(Ticket<T>&& ticket, T&& object);
  // Gives up a taken-out object for good: its record becomes free for reuse.
  void forget_ticket(Ticket<T>&& ticket);

  uint32_t alive_count() const;
  uint32_t record_count() const;
  // Room for `records` records in all, grown at least twofold so that calls for a few more at a
  // time stay cheap.
  void reserve(size_t records) {
    if (records > records_.capacity()) records_.reserve(grown_capacity(records));
  }

  BorrowScope<T, Payload> begin_borrow_scope();  // core/pool/multiborrow.hpp

  // Live objects with their handles, in index order: for (auto [handle, object] : pool.iter())
  template <class RecordPtr, class Object>
  class Iterator;
  template <class RecordPtr, class Object>
  struct Range {
    RecordPtr first, last;
    Iterator<RecordPtr, Object> begin() const { return {first, first, last}; }
    Iterator<RecordPtr, Object> end() const { return {first, last, last}; }
  };
  Range<const Record*, const T> iter() const {
    return {records_.data(), records_.data() + records_.size()};
  }
  Range<Record*, T> iter_mut() { return {records_.data(), records_.data() + records_.size()}; }

  // Raw state, for the visit of a whole pool and for tests: the free indices, the next one to be
  // handed out last.
  const RecordVector& records() const { return records_; }
  // The object of a record known to hold one (one just spawned), reached with no handle check.
  T& live_object(uint32_t index) { return *records_[index].payload.get(); }
  std::vector<uint32_t> free_stack() const;
  // Rebuilds a pool from its raw state, as the visit of a whole pool reads it. The parts are
  // taken as they are: a loader checks them first (every free index below the record count,
  // naming an empty record, at most once), or spawn() stops on the broken free stack.
  static Pool from_raw(RecordVector records, std::vector<uint32_t> free_stack) {
    if (records.size() > pool_detail::MAX_RECORDS) pool_detail::fatal_too_many_records();
    Pool pool;
    pool.records_ = std::move(records);
    pool.free_stack_ = std::move(free_stack);  // holds no holes
    if constexpr (KEYED_RECORDS) {
      for (size_t i = 0; i < pool.records_.size(); ++i)
        if (pool.records_[i].payload.is_some()) pool.mark_present(static_cast<uint32_t>(i));
    }
    return pool;
  }

 private:
  friend class BorrowScope<T, Payload>;

  // At least `records`, and at least twice the room there is.
  size_t grown_capacity(size_t records) const {
    const size_t doubled = records_.capacity() * 2;
    return records < doubled ? doubled : records;
  }

  // The record a handle reaches, or null; error_for() then says why. Kept apart so the hot
  // path is a compare and a branch with no error value built.
  const Record* find(HandleType handle) const {
    if constexpr (KEYED_RECORDS) {
      const auto key = std::bit_cast<uint64_t>(handle);
      const auto index = static_cast<uint32_t>(key);
      if (index >= records_.size()) return nullptr;
      const Record& record = records_[index];
      // [presence][generation] in memory, read as one word: a present object's presence word is
      // its index, so the word is the handle exactly when both match.
      uint64_t word;
      std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + sizeof(Payload) - 4, 8);
      if (word != key) return nullptr;
      // Lets the compiler drop the payload's own presence test behind the check.
      if (!record.payload.is_some()) __builtin_unreachable();
      return &record;
    } else {
      if (handle.index >= records_.size()) return nullptr;
      const Record& record = records_[handle.index];
      if (record.generation != handle.generation || !record.payload.is_some()) return nullptr;
      return &record;
    }
  }
  Record* find(HandleType handle) { return const_cast<Record*>(std::as_const(*this).find(handle)); }
  PoolError error_for(HandleType handle) const {
    if (handle.index >= records_.size()) return PoolError::invalid_index(handle.index);
    if (records_[handle.index].generation != handle.generation)
      return PoolError::invalid_generation(handle.generation);
    return PoolError::of(PoolErrorKind::NoObject, handle);
  }
  const Record& checked(HandleType handle) const {
    const Record* record = find(handle);
    if (!record) [[unlikely]]
      fatal_access(handle);
    return *record;
  }
  // Out of line, so the hot path keeps only the handle's one register for it.
  [[noreturn, gnu::noinline, gnu::cold]] void fatal_access(HandleType handle) const {
    fatal_pool_error(error_for(handle));
  }
  Record& checked(HandleType handle) { return const_cast<Record&>(std::as_const(*this).checked(handle)); }

  // The record's object is (back) in place: a keyed record's presence word takes its index.
  // Only for a present object: an empty record's word must stay empty.
  void mark_present(uint32_t index) {
    if constexpr (KEYED_RECORDS) records_[index].payload.set_presence_key(index);
  }
  uint32_t pop_free_index();
  void push_free_index(uint32_t index) {
    if (!free_positions_.empty()) {
      if (free_positions_.size() <= index) free_positions_.resize(records_.size(), NOT_LISTED);
      free_positions_[index] = static_cast<uint32_t>(free_stack_.size());
    }
    free_stack_.push_back(index);
  }
  // Takes the index out of the free stack wherever it stands; false when it is not there.
  bool unlist_free_index(uint32_t index);
  // Takes the top index off the free stack, which then has no hole on top.
  uint32_t take_top_free_index() {
    const uint32_t index = free_stack_.back();
    free_stack_.pop_back();
    while (!free_stack_.empty() && free_stack_.back() == HOLE) {
      free_stack_.pop_back();
      --holes_;
    }
    if (index < free_positions_.size()) free_positions_[index] = NOT_LISTED;
    return index;
  }
  // Inline: spawn_in_place, which a visitor's loader calls for every region it reads, then
  // makes the record with no call.
  template <class... Args>
  [[gnu::always_inline]] void append_record(uint32_t generation, Args&&... payload_args);

  // The one-word check needs the payload's presence word right before the generation (no
  // padding between the record's members) and a little-endian handle of index then generation.
  static constexpr bool KEYED_RECORDS = [] {
    if constexpr (requires(Payload& payload) {
                    Payload::PRESENCE_WORD_LAST;
                    payload.set_presence_key(uint32_t{});
                  }) {
      return Payload::PRESENCE_WORD_LAST &&
             sizeof(Record) == sizeof(Payload) + 2 * sizeof(uint32_t) &&
             sizeof(HandleType) == sizeof(uint64_t) && std::endian::native == std::endian::little;
    } else {
      return false;
    }
  }();

  RecordVector records_;
  // The free indices, the next to be handed out last. An index placed by spawn_at from below the
  // top leaves a hole (no index is UINT32_MAX), so the order of the others stays as it was and
  // placing is constant time; the top is never a hole, and holes are swept out once they are
  // half the stack.
  static constexpr uint32_t HOLE = UINT32_MAX;
  static constexpr uint32_t NOT_LISTED = UINT32_MAX;
  std::vector<uint32_t> free_stack_;
  size_t holes_ = 0;
  // Per record, its position in free_stack_ (NOT_LISTED: none); empty until a spawn_at first
  // looks below the top, kept up to date from then on.
  std::vector<uint32_t> free_positions_;
};

template <class T, class Payload>
template <class RecordPtr, class Object>
class Pool<T, Payload>::Iterator {
 public:
  struct Entry {
    Handle<T> handle;
    Object& object;
  };

  Iterator(RecordPtr base, RecordPtr at, RecordPtr last) : base_(base), at_(at), last_(last) {
    skip_empty();
  }
  Entry operator*() const {
    return {Handle<T>(static_cast<uint32_t>(at_ - base_), at_->generation), *at_->payload.get()};
  }
  Iterator& operator++() {
    ++at_;
    skip_empty();
    return *this;
  }
  bool operator==(const Iterator& other) const { return at_ == other.at_; }

 private:
  void skip_empty() {
    while (at_ != last_ && !at_->payload.is_some()) ++at_;
  }
  RecordPtr base_, at_, last_;
};

template <class T, class Payload>
uint32_t Pool<T, Payload>::pop_free_index() {
  const uint32_t index = take_top_free_index();
  if (index >= records_.size()) pool_detail::fatal_invalid_free_index(index);
  if (records_[index].payload.is_some()) pool_detail::fatal_spawn_into_live(index);
  return index;
}

template <class T, class Payload>
template <class... Args>
[[gnu::always_inline]] inline void Pool<T, Payload>::append_record(uint32_t generation, Args&&... payload_args) {
  if (records_.size() >= pool_detail::MAX_RECORDS) [[unlikely]]
    pool_detail::fatal_too_many_records();
  const auto index = static_cast<uint32_t>(records_.size());
  Record& record = records_.emplace_back(generation, std::forward<Args>(payload_args)...);
  if constexpr (KEYED_RECORDS && sizeof...(Args) > 0) record.payload.set_presence_key(index);
}

template <class T, class Payload>
Handle<T> Pool<T, Payload>::spawn(T&& object) {
  if (!free_stack_.empty()) {
    uint32_t index = pop_free_index();
    Record& record = records_[index];
    record.generation = pool_detail::next_generation(record.generation);
    record.payload.replace(std::move(object));
    mark_present(index);
    return {index, record.generation};
  }
  auto index = static_cast<uint32_t>(records_.size());
  append_record(1, std::move(object));
  return {index, 1};
}

template <class T, class Payload>
template <class... Args>
[[gnu::always_inline]] inline Handle<T> Pool<T, Payload>::spawn_in_place(Args&&... args) {
  if (!free_stack_.empty()) [[unlikely]]
    return spawn(T(std::forward<Args>(args)...));
  auto index = static_cast<uint32_t>(records_.size());
  append_record(1, std::in_place, std::forward<Args>(args)...);
  return {index, 1};
}

template <class T, class Payload>
Handle<T> Pool<T, Payload>::peek_next_handle() const {
  if (!free_stack_.empty()) {
    uint32_t index = free_stack_.back();
    if (index >= records_.size()) pool_detail::fatal_invalid_free_index(index);
    // A live record named as free: the handle would be one spawn cannot give.
    if (records_[index].payload.is_some()) pool_detail::fatal_spawn_into_live(index);
    return {index, pool_detail::next_generation(records_[index].generation)};
  }
  return {static_cast<uint32_t>(records_.size()), 1};
}

template <class T, class Payload>
Result<Handle<T>, T> Pool<T, Payload>::spawn_at(HandleType handle, T&& object) {
  if (handle.index < records_.size()) {
    Record& record = records_[handle.index];
    if (record.payload.is_some()) return Err{std::move(object)};
    if (!unlist_free_index(handle.index)) pool_detail::fatal_spawn_at_reserved();
    record.generation =
        handle.generation != 0 ? handle.generation : pool_detail::next_generation(record.generation);
    record.payload.replace(std::move(object));
    mark_present(handle.index);
    return HandleType(handle.index, record.generation);
  }
  if (handle.index >= pool_detail::MAX_RECORDS) pool_detail::fatal_too_many_records();
  // Grown geometrically: reserving exactly one more record would copy the whole pool on every
  // placement at its end.
  if (size_t needed = size_t{handle.index} + 1; needed > records_.capacity())
    records_.reserve(grown_capacity(needed));
  free_stack_.reserve(free_stack_.size() + (handle.index - records_.size()));
  for (auto gap = static_cast<uint32_t>(records_.size()); gap < handle.index; ++gap) {
    append_record(1);
    push_free_index(gap);
  }
  uint32_t generation = handle.generation != 0 ? handle.generation : 1;
  append_record(generation, std::move(object));
  return HandleType(handle.index, generation);
}

template <class T, class Payload>
std::pair<T&, T&> Pool<T, Payload>::borrow_pair_mut(HandleType first, HandleType second) {
  if (first.index == second.index) pool_detail::fatal_pair_same_index(first.index);
  Record& a = checked(first);
  Record& b = checked(second);
  return {*a.payload.get(), *b.payload.get()};
}

template <class T, class Payload>
T Pool<T, Payload>::free(HandleType handle) {
  Record& record = checked(handle);
  T object = std::move(*record.payload.take());
  push_free_index(handle.index);
  return object;
}

template <class T, class Payload>
std::pair<Ticket<T>, T> Pool<T, Payload>::take_out(HandleType handle) {
  Record& record = checked(handle);
  return {Ticket<T>(handle.index), std::move(*record.payload.take())};
}

template <class T, class Payload>
void Pool<T, Payload>::bring_back(Ticket<T>&& ticket, T&& object) {
  uint32_t index = ticket.consume();
  if (index >= records_.size()) pool_detail::fatal_bad_ticket(index);
  if (records_[index].payload.replace(std::move(object)).has_value())
    pool_detail::fatal_bring_back_into_live(index);
  mark_present(index);
}

template <class T, class Payload>
void Pool<T, Payload>::forget_ticket(Ticket<T>&& ticket) {
  uint32_t index = ticket.consume();
  // Only an empty record of this pool can be the one the ticket reserved; anything else is a
  // ticket of another pool, and freeing a record for it would corrupt the free stack.
  if (index < records_.size() && !records_[index].payload.is_some()) push_free_index(index);
}

template <class T, class Payload>
std::vector<uint32_t> Pool<T, Payload>::free_stack() const {
  if (holes_ == 0) return free_stack_;
  std::vector<uint32_t> listed;
  listed.reserve(free_stack_.size() - holes_);
  for (uint32_t index : free_stack_)
    if (index != HOLE) listed.push_back(index);
  return listed;
}

template <class T, class Payload>
bool Pool<T, Payload>::unlist_free_index(uint32_t index) {
  if (free_stack_.empty()) return false;
  // The top first: a freshly peeked index sits there.
  if (free_stack_.back() == index) {
    take_top_free_index();
    return true;
  }
  if (free_positions_.empty()) {
    free_positions_.assign(records_.size(), NOT_LISTED);
    for (size_t at = 0; at < free_stack_.size(); ++at)
      if (free_stack_[at] != HOLE) free_positions_[free_stack_[at]] = static_cast<uint32_t>(at);
  }
  if (index >= free_positions_.size() || free_positions_[index] == NOT_LISTED) return false;
  free_stack_[free_positions_[index]] = HOLE;
  free_positions_[index] = NOT_LISTED;
  if (++holes_ * 2 > free_stack_.size()) {
    // Swept out in place, the order kept.
    size_t kept = 0;
    for (uint32_t listed : free_stack_) {
      if (listed == HOLE) continue;
      free_positions_[listed] = static_cast<uint32_t>(kept);
      free_stack_[kept++] = listed;
    }
    free_stack_.resize(kept);
    holes_ = 0;
  }
  return true;
}

template <class T, class Payload>
uint32_t Pool<T, Payload>::alive_count() const {
  size_t count = 0;
  for (const Record& record : records_) count += record.payload.is_some() ? 1 : 0;
  if (count > UINT32_MAX) pool_detail::fatal_alive_count_overflow();
  return static_cast<uint32_t>(count);
}

template <class T, class Payload>
uint32_t Pool<T, Payload>::record_count() const {
  if (records_.size() > UINT32_MAX) pool_detail::fatal_record_count_overflow();
  return static_cast<uint32_t>(records_.size());
}

// "Pool { 0:1: <object>, 2:3: <object> }", objects printed by `object_text(const T&)`.
template <class T, class Payload, class F>
std::string pool_debug_text(const Pool<T, Payload>& pool, F&& object_text) {
  std::string out = "Pool";
  bool first = true;
  for (auto [handle, object] : pool.iter()) {
    out += first ? " { " : ", ";
    first = false;
    out += short_text(handle);
    out += ": ";
    out += object_text(object);
  }
  if (!first) out += " }";
  return out;
}

}  // namespace tesmo
