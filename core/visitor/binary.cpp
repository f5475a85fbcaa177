// The binary form: "TBAF", the version, then the regions, each with its fields and then its
// children. All numbers little-endian.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/fatal.hpp"
#include "core/prefetch.hpp"
#include "core/save_file.hpp"
#include "core/utf8.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

static_assert(std::endian::native == std::endian::little,
              "the binary form is written by copying little-endian words");

namespace {

constexpr char MAGIC[4] = {'T', 'B', 'A', 'F'};
const char* const BINARY_END_OF_INPUT = "failed to fill whole buffer";


// The payload size of the kinds whose payload lives inside the value (0 for the others), and the
// binary id of every kind, by tag: looked up for every field written.
constexpr auto INLINE_SIZES = [] {
  std::array<uint8_t, FIELD_KIND_COUNT> sizes{};
  for (size_t i = 0; i < FIELD_KIND_COUNT; ++i)
    if (FIELD_INLINE_SIZES[i] <= 16) sizes[i] = FIELD_INLINE_SIZES[i];
  return sizes;
}();
constexpr auto BINARY_IDS = [] {
  std::array<uint8_t, FIELD_KIND_COUNT> ids{};
  for (size_t i = 0; i < FIELD_KIND_COUNT; ++i) ids[i] = FIELD_KIND_INFO[i].binary_id;
  return ids;
}();
constexpr uint8_t BOOL_BINARY_ID = FIELD_KIND_INFO[static_cast<size_t>(FieldTag::Bool)].binary_id;
constexpr uint8_t STRING_BINARY_ID = FIELD_KIND_INFO[static_cast<size_t>(FieldTag::String)].binary_id;
// Room past a record that whole-word stores may write into.
constexpr size_t WORD_SLACK = 32;
// The most bytes a field record of a small payload and a name of at most 16 bytes takes from its
// start, its whole-word stores included: name length, name, type id, payload.
constexpr size_t SMALL_RECORD_BYTES = 4 + 16 + 1 + 16;
// The field records a region's writer makes room for at once.
constexpr size_t FIELD_RUN = 32;

// Writes into the sink's room, growing it when an item would not fit. The visitor counts the
// size of its form as it is built, so the room is normally taken once, before the first item.
// The sink is lengthened (and so zeroed) a piece at a time just ahead of the writing, not all at
// once: a large form's zeroing then stays in the cache for the bytes written over it, rather
// than going out to memory and being read back. A standard vector cannot be lengthened without
// zeroing what it takes on.
class Writer {
 public:
  Writer(std::vector<uint8_t>& sink, size_t room) : sink_(sink) {
    size_t start = sink.size();
    if (sink.capacity() < start + room) {
      sink.reserve(start + room);
      advise_huge_pages(sink.data() + start, sink.capacity() - start);
    }
    at_ = end_ = sink.data() + start;
    capacity_end_ = sink.data() + sink.capacity();
    // The first piece, which holds at least the header.
    lengthen(0);
  }
  // Makes room for `size` more bytes.
  void room(size_t size) {
    if (static_cast<size_t>(end_ - at_) >= size) [[likely]]
      return;
    lengthen(size);
  }
  // Gives the sink back holding what was written.
  void finish() { sink_.resize(static_cast<size_t>(at_ - sink_.data())); }

  void bytes(const void* data, size_t size) {
    put(at_, data, size);
    at_ += size;
  }
  void byte(uint8_t v) { *at_++ = v; }
  void u32(uint32_t v) { bytes(&v, 4); }
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes(s.data(), s.size());
  }
  // A region's record up to its children: its name, its field count, its fields and its child
  // count (`child_count`, read by the caller with the node's other parts).
  void region(const VisitorNode& node, uint32_t child_count);

 private:
  // Writes the records of the fields from `field` on, up to `end`, while they are of a small
  // payload kept inside the value and a name of at most 16 bytes, at `at`; gives the first field
  // it did not write. The name and the payload are each copied as 16 bytes (their storage can be
  // read that far), the part past each left to be overwritten by what follows, so a record takes
  // at most SMALL_RECORD_BYTES from its start; with `room_made` the room for all of them is there,
  // else each makes its own. A field's parts are all read before any byte is stored: the stores
  // could otherwise be taken to change them, and make them be read again.
  template <bool room_made>
  [[gnu::always_inline]] const VisitorField* small_records(const VisitorField* field, const VisitorField* end,
                                                           uint8_t*& at) {
    for (; field != end; ++field) {
      const size_t tag = static_cast<size_t>(field->value.tag());
      const size_t size = INLINE_SIZES[tag];
      const auto n = static_cast<uint32_t>(field->name.size());
      if (size == 0 || n > 16) break;
      if constexpr (!room_made) {
        if (static_cast<size_t>(end_ - at) < 5 + n + size + WORD_SLACK) {
          at_ = at;
          lengthen(5 + n + size + WORD_SLACK);
          at = at_;
        }
      }
      const uint8_t id = BINARY_IDS[tag];
      uint8_t name[16];
      __builtin_memcpy(name, field->name.data(), 16);
      const uint8_t* const payload = field->value.small_data();
      uint8_t words[16];
      __builtin_memcpy(words, payload, 16);
      __builtin_memcpy(at, &n, 4);
      __builtin_memcpy(at + 4, name, 16);
      at[4 + n] = id;
      __builtin_memcpy(at + 5 + n, words, 16);
      if (id == BOOL_BINARY_ID) at[5 + n] = words[0] != 0;
      at += 5 + n + size;
    }
    return field;
  }

  // The piece the sink is lengthened by within the room taken: zeroed in the first-level cache
  // just before the bytes are written over it, and small enough that the C library zeroes it
  // with a few vector stores rather than a string instruction.
  static constexpr size_t PIECE_BYTES = size_t{1} << 10;
  [[gnu::noinline]] void lengthen(size_t size) {
    size_t used = static_cast<size_t>(at_ - sink_.data());
    size_t wanted = used + size;
    // Within the room taken a piece at a time; past it, doubled as the vector would.
    size_t length = wanted <= sink_.capacity() ? std::min(sink_.capacity(), std::max(wanted, sink_.size() + PIECE_BYTES))
                                               : std::max(sink_.size() * 2, wanted);
    sink_.resize(length);
    at_ = sink_.data() + used;
    end_ = sink_.data() + sink_.size();
    capacity_end_ = sink_.data() + sink_.capacity();
  }
  // Most items are names and numbers of a few bytes: copied in place, not by a library call.
  static void put(uint8_t* to, const void* data, size_t size) {
    auto p = static_cast<const uint8_t*>(data);
    if (size <= 16) {
      if (size >= 8) {
        copy_word<8>(to, p);
        copy_word<8>(to + size - 8, p + size - 8);
      } else if (size >= 4) {
        copy_word<4>(to, p);
        copy_word<4>(to + size - 4, p + size - 4);
      } else {
        for (size_t i = 0; i < size; ++i) to[i] = p[i];
      }
    } else {
      std::memcpy(to, p, size);
    }
  }
  template <size_t N>
  static void copy_word(uint8_t* to, const uint8_t* from) {
    uint8_t word[N];
    __builtin_memcpy(word, from, N);
    __builtin_memcpy(to, word, N);
  }
  std::vector<uint8_t>& sink_;
  uint8_t* at_;
  uint8_t* end_;
  // The end of the sink's capacity.
  uint8_t* capacity_end_;
};

// Reads in place: a failed read gives null (the end of the input), and the callers make the one
// error of that, so the hot path carries no error value.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : at_(in.data()), end_(in.data() + in.size()) {}
  size_t remaining() const { return static_cast<size_t>(end_ - at_); }
  const uint8_t* take(size_t size) {
    if (size > remaining()) return nullptr;
    const uint8_t* p = at_;
    at_ += size;
    return p;
  }
  const uint8_t* at() const { return at_; }
  const uint8_t* end() const { return end_; }
  // Goes on from `at`, a place in the input at or after the current one.
  void move_to(const uint8_t* at) { at_ = at; }
  // Passes over `size` bytes, which must remain.
  void skip(size_t size) { at_ += size; }
  template <class T>
  bool number(T& v) {
    const uint8_t* p = take(sizeof(T));
    if (!p) return false;
    std::memcpy(&v, p, sizeof v);
    return true;
  }
  // A length-prefixed run of bytes, left where it lies.
  bool run(std::string_view& out) {
    uint32_t length;
    if (!number(length)) return false;
    const uint8_t* p = take(length);
    if (!p) return false;
    out = {reinterpret_cast<const char*>(p), length};
    return true;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

VisitError end_of_input() { return VisitError::io(BINARY_END_OF_INPUT); }

// Names are nearly always ASCII: that is checked here a word at a time, and only other names go
// through the full check.
[[gnu::always_inline]] inline bool valid_text(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  auto word = [](const char* at, auto size) {
    decltype(size) w;
    std::memcpy(&w, at, sizeof w);
    return uint64_t{w};
  };
  uint64_t bits = 0;
  // The last word read overlaps the one before it rather than going a byte at a time; most
  // texts (an item's name, a label) take two words and no loop.
  if (n > 16) {
    for (; n > 8; n -= 8, p += 8) bits |= word(p, uint64_t{});
    bits |= word(p + n - 8, uint64_t{});
  } else if (n >= 8) {
    bits = word(p, uint64_t{}) | word(p + n - 8, uint64_t{});
  } else if (n >= 4) {
    bits = word(p, uint32_t{}) | word(p + n - 4, uint32_t{});
  } else {
    for (; n; --n, ++p) bits |= static_cast<uint8_t>(*p);
  }
  return (bits & 0x8080808080808080ull) == 0 || is_valid_utf8(s);
}

void write_field(const VisitorField& field, Writer& w) {
  w.text(field.name);
  const FieldKind& value = field.value;
  const FieldKindInfo& info = value.info();
  w.byte(info.binary_id);
  switch (info.elem) {
    case FieldElem::Blob:
      w.u32(static_cast<uint32_t>(value.bytes().size()));
      w.bytes(value.bytes().data(), value.bytes().size());
      break;
    case FieldElem::Text: w.text(value.text()); break;
    case FieldElem::Pod: {
      uint64_t count = value.bytes().size();
      w.byte(value.pod_type_id());
      w.u32(value.pod_element_size());
      w.bytes(&count, 8);
      w.bytes(value.bytes().data(), value.bytes().size());
      break;
    }
    case FieldElem::Bool: w.byte(value.inline_data()[0] ? 1 : 0); break;
    default: w.bytes(value.inline_data(), value.inline_size());
  }
}

void Writer::region(const VisitorNode& node, uint32_t child_count) {
  const VisitorName& name = node.name;
  // The node's parts are all read before any byte is stored: the stores could otherwise be taken
  // to change them, and make them be read again.
  const auto n = static_cast<uint32_t>(name.size());
  const char* const name_data = name.data();
  const VisitorField* field = node.fields.begin();
  const VisitorField* const fields_end = node.fields.end();
  const auto field_count = static_cast<uint32_t>(fields_end - field);
  room(8 + n + WORD_SLACK);
  uint8_t* at = at_;
  copy_word<4>(at, reinterpret_cast<const uint8_t*>(&n));
  // As the name of a small field record, below.
  if (n <= 16)
    copy_word<16>(at + 4, reinterpret_cast<const uint8_t*>(name_data));
  else
    std::memcpy(at + 4, name_data, n);
  at += 4 + n;
  copy_word<4>(at, reinterpret_cast<const uint8_t*>(&field_count));
  at += 4;
  // Most fields are a short name and a small number (small_records): room is made once for a run
  // of them where the sink's capacity holds that much (FIELD_RUN at most, so that a region of many
  // fields does not ask for far more room than it takes); else, at the end of the form, each
  // record makes its own room, as any other record does.
  while (field != fields_end) {
    const VisitorField* const run_end = field + std::min<size_t>(static_cast<size_t>(fields_end - field), FIELD_RUN);
    const size_t run_room = static_cast<size_t>(run_end - field) * SMALL_RECORD_BYTES + WORD_SLACK;
    if (run_room <= static_cast<size_t>(capacity_end_ - at)) [[likely]] {
      if (static_cast<size_t>(end_ - at) < run_room) {
        at_ = at;
        lengthen(run_room);
        at = at_;
      }
      field = small_records<true>(field, run_end, at);
    } else {
      field = small_records<false>(field, run_end, at);
    }
    if (field == run_end) continue;
    const uint32_t name_size = static_cast<uint32_t>(field->name.size());
    if (field->value.tag() == FieldTag::String && name_size <= 16) {
      // A short-named text, the most common of the others: as a small record, with its bytes after.
      const std::string_view text = field->value.text();
      const size_t record = 9 + name_size + text.size();
      if (static_cast<size_t>(end_ - at) < record + WORD_SLACK) [[unlikely]] {
        at_ = at;
        lengthen(record + WORD_SLACK);
        at = at_;
      }
      const auto length = static_cast<uint32_t>(text.size());
      copy_word<4>(at, reinterpret_cast<const uint8_t*>(&name_size));
      copy_word<16>(at + 4, reinterpret_cast<const uint8_t*>(field->name.data()));
      at += 4 + name_size;
      *at = STRING_BINARY_ID;
      copy_word<4>(at + 1, reinterpret_cast<const uint8_t*>(&length));
      put(at + 5, text.data(), length);
      at += 5 + length;
    } else {
      at_ = at;
      room(binary_field_size(field->name, field->value) + WORD_SLACK);
      write_field(*field, *this);
      at = at_;
    }
    ++field;
  }
  if (static_cast<size_t>(end_ - at) < 4) [[unlikely]] {
    at_ = at;
    lengthen(4);
    at = at_;
  }
  copy_word<4>(at, reinterpret_cast<const uint8_t*>(&child_count));
  at_ = at + 4;
}

// A field as the regions read after a like are expected to store it, worked out once from the
// like's field rather than for every region that repeats it: the bytes its record starts with
// (name length, name and type id, at most 24 of them, zero past them) and which of them count,
// what of the payload is taken, and the name the field is given.
struct ShapeField {
  uint64_t head[3];
  uint64_t head_mask[3];
  uint64_t payload_mask[2];
  VisitorName name;
  // The bytes of the records up to this one's end, their texts' own bytes left out.
  uint32_t fixed_end;
  uint8_t head_size;
  uint8_t payload_size;
  FieldTag tag;
  enum class Take : uint8_t { Words, Truth, Rotation, Text } take;
};
// The first fields of a like that a region read after it is checked against: the items of a
// list are regions of one shape, and each region read wholly as its like's shape is the like of
// the next with that same shape, so it is worked out once for all of them.
struct LearntShape {
  uint32_t first;
  uint32_t count;
};
// What is known of a region's shape: none to be had, not learnt yet, else its number (its place
// among the shapes learnt, + 1), as the visitor is told it (Visitor::know_region_shapes).
constexpr uint32_t SHAPE_NONE = 0;
constexpr uint32_t SHAPE_UNKNOWN = UINT32_MAX;
// The shapes a load may learn before any region is read by one: each region read wholly by a
// shape allows one more. A tree whose regions each part from the one before (a list of two
// alternating kinds) then learns a few shapes in vain, not one per region.
constexpr uint32_t SHAPES_LEARNT_AHEAD = 64;

// What a load keeps at hand while it reads.
struct LoadState {
  LoadState(Reader reader, Visitor::NodePool& nodes, RegionArena& room) : r(reader), pool(nodes), arena(room) {}
  Reader r;
  Visitor::NodePool& pool;
  RegionArena& arena;
  // The first failure; the region reader then gives no handle, and every level above it stops.
  std::optional<VisitError> error;
  // The fields read that keep their payload on the heap (a blob, a pod array, a wide numeric
  // payload), by region and place: all the tree owns outside its arena.
  std::vector<std::pair<Visitor::NodeHandle, uint32_t>> heap_fields;
  // The regions of many children found to hold the items of a list, stored last first: learnt
  // from each child's name just after it is read, and told to the visitor.
  std::vector<Visitor::NodeHandle> reversed_items;
  // The shapes learnt from likes (see LearntShape), their fields one after another, and the shape
  // of each region read, by record index.
  std::vector<LearntShape> shapes;
  std::vector<ShapeField> shape_fields;
  std::vector<uint32_t> region_shapes;
  // How many more shapes may be learnt (SHAPES_LEARNT_AHEAD).
  uint32_t shapes_to_learn = SHAPES_LEARNT_AHEAD;
  // The records placed; the pool's records past them are empty, appended ahead of the regions.
  uint32_t placed = 0;
};
// The empty records the loader appends to the pool at once, made live one by one as regions are
// read: a run of a few pages, written just before the regions fill it.
constexpr size_t RECORDS_APPENDED_AT_ONCE = 64;

// The region a region being read most likely repeats, its like: the child at the same place in
// the like of its parent, else the sibling read just before it. A stored tree is mostly of
// repeated shapes (the items of a list, and each part of them), so a name equal to the like's
// shares its bytes, which were checked when they were read, instead of being copied and checked
// again, and each field is first read as the one at its place in the like's. A like is passed as
// the index of its record, looked up where it is used: the pool may move as the region's own
// records are placed, while the like's lists stay where they are in the arena.
constexpr uint32_t NO_LIKE = UINT32_MAX;

// The name of a field or region read from `text` (checked as UTF-8), shared with `like` when
// it has the same bytes; false when the bytes are no valid text.
[[gnu::always_inline]] inline bool read_name(std::string_view text, const VisitorName* like, RegionArena& arena,
                                             VisitorName& out) {
  if (like && visitor_name_equals(*like, text)) {
    out = VisitorName::sharing(*like);
    return true;
  }
  if (!valid_text(text)) [[unlikely]]
    return false;
  out = VisitorName(text, arena);
  return true;
}

// read_name for a region's name, read from the input at `stored` (its length, then its bytes,
// `text`), which ends at `end`: a short name that is not its like's is copied as its length and
// bytes at once, as they lie in the input, which is how the items of a list are named.
[[gnu::always_inline]] inline bool read_region_name(const uint8_t* stored, const uint8_t* end, std::string_view text,
                                                    const VisitorName* like, RegionArena& arena, VisitorName& out) {
  if (like && visitor_name_equals(*like, text)) {
    out = VisitorName::sharing(*like);
    return true;
  }
  if (text.size() > VisitorName::STORED_BYTES || static_cast<size_t>(end - stored) < VisitorName::READABLE_BYTES)
    return read_name(text, nullptr, arena, out);
  if (!valid_text(text)) [[unlikely]]
    return false;
  out = VisitorName::from_stored(stored, arena);
  return true;
}

// Copies a payload of one of the common sizes with constant-size moves rather than a library
// call.
[[gnu::always_inline]] inline void assign_payload(FieldKind& value, FieldTag tag, const uint8_t* p, size_t size) {
  switch (size) {
    case 1: value.assign_inline(tag, p, 1); break;
    case 2: value.assign_inline(tag, p, 2); break;
    case 4: value.assign_inline(tag, p, 4); break;
    case 8: value.assign_inline(tag, p, 8); break;
    case 12: value.assign_inline(tag, p, 12); break;
    case 16: value.assign_inline(tag, p, 16); break;
    default: value.assign_inline(tag, p, size);
  }
}

// Reads a field into its region's list, made in place there; `like` is the field at the same
// place in the region's like, if any. Kept out of line: its locals must not
// weigh on every level of the recursive node reader.
[[gnu::noinline]] VisitResult read_field(Reader& r, ArenaList<VisitorField>& fields, RegionArena& arena,
                                         const VisitorField* like) {
  std::string_view text;
  uint8_t id;
  if (!r.run(text) || !r.number(id)) [[unlikely]]
    return Err{end_of_input()};
  VisitorName name;
  if (!read_name(text, like ? &like->name : nullptr, arena, name)) [[unlikely]]
    return Err{VisitError::invalid_name()};
  const FieldKindInfo* info = field_kind_by_binary_id(id);
  if (!info) [[unlikely]]
    return Err{VisitError::unknown_field_type(id)};
  // Numbers, vectors and the like are most fields: their payload is copied straight into the
  // field made for it.
  if (size_t size = FIELD_INLINE_SIZES[static_cast<size_t>(info->tag)]; size && info->elem != FieldElem::Bool) {
    const uint8_t* p = r.take(size);
    if (!p) [[unlikely]]
      return Err{end_of_input()};
    VisitorField& field = fields.emplace_back_in(arena);
    field.name = std::move(name);
    assign_payload(field.value, info->tag, p, size);
    if (info->tag == FieldTag::UnitQuaternion || info->tag == FieldTag::UnitComplex)
      field.value.normalise_rotation();
    return {};
  }
  VisitorField& field = fields.emplace_back_in(arena);
  field.name = std::move(name);
  switch (info->elem) {
    case FieldElem::Blob:
    case FieldElem::Text: {
      // A count is checked against the rest of the input before anything is allocated for it.
      std::string_view payload;
      if (!r.run(payload)) return Err{end_of_input()};
      if (info->elem == FieldElem::Blob) {
        auto p = reinterpret_cast<const uint8_t*>(payload.data());
        field.value = FieldKind::blob(std::vector<uint8_t>(p, p + payload.size()));
        return {};
      }
      // A text is checked where it lies in the input and copied once, into the visitor's arena.
      if (!valid_text(payload)) return Err{VisitError::invalid_name()};
      field.value.assign_text(payload, arena);
      return {};
    }
    case FieldElem::Pod: {
      PodArray pod;
      uint64_t count;
      if (!r.number(pod.type_id) || !r.number(pod.element_size) || !r.number(count))
        return Err{end_of_input()};
      if (count > r.remaining()) return Err{end_of_input()};
      const uint8_t* p = r.take(static_cast<size_t>(count));
      pod.bytes.assign(p, p + count);
      field.value = FieldKind::pod_array(std::move(pod));
      return {};
    }
    default: {
      uint8_t b;
      if (!r.number(b)) return Err{end_of_input()};
      uint8_t truth = b != 0;
      field.value.assign_inline(FieldTag::Bool, &truth, 1);
      return {};
    }
  }
}

// How a field of each binary type id is read: the kinds whose payload is a few bytes kept inside
// the value, and which need no more than a truth value made 0 or 1, are read by
// read_small_field with one table look-up; `size` 0 sends the others (and ids of no kind) to
// read_field. Rotations are not among them: they are normalised as they are read.
struct SmallReadCode {
  FieldTag tag;
  uint8_t size;
};
constexpr auto SMALL_READ_CODES = [] {
  std::array<SmallReadCode, 256> codes{};
  for (const auto& info : FIELD_KIND_INFO) {
    size_t size = FIELD_INLINE_SIZES[static_cast<size_t>(info.tag)];
    if (size == 0 || size > FieldKind::SMALL_BYTES || info.tag == FieldTag::UnitQuaternion ||
        info.tag == FieldTag::UnitComplex)
      continue;
    codes[info.binary_id] = {info.tag, static_cast<uint8_t>(size)};
  }
  return codes;
}();

// Reads the common field, a valid name and a small payload that are all there, into its
// region's list, and gives true; any other field, damaged or short input included, is left
// unread (false) for read_field, which then gives what it always gives. Inlined into the region
// reader's loop: most fields are read here, with one check of the room for the whole record.
[[gnu::always_inline]] inline bool read_small_field(Reader& r, ArenaList<VisitorField>& fields, RegionArena& arena,
                                                    const VisitorField* like) {
  const uint8_t* p = r.at();
  const size_t left = r.remaining();
  if (left < 5) [[unlikely]]
    return false;
  uint32_t n;
  std::memcpy(&n, p, 4);
  if (n > left - 5) [[unlikely]]
    return false;
  const SmallReadCode code = SMALL_READ_CODES[p[4 + n]];
  if (code.size == 0 || code.size > left - 5 - n) return false;
  VisitorName name;
  if (!read_name({reinterpret_cast<const char*>(p + 4), n}, like ? &like->name : nullptr, arena, name))
    [[unlikely]]
    return false;
  const uint8_t* payload = p + 5 + n;
  uint8_t truth;
  if (code.tag == FieldTag::Bool) {
    truth = payload[0] != 0;
    payload = &truth;
  }
  fields.emplace_back_in(arena, std::move(name)).value.assign_small(code.tag, payload, code.size);
  r.skip(5 + n + code.size);
  return true;
}

// The binary id and payload size of each kind read_small_field takes, and of the rotations, by
// tag (size 0 for the others): what a field read after its like, the field at the same place in
// the region's like, is expected to be. A rotation read so is then normalised, as read_field
// does; a rotation that is not read after its like goes there.
struct alignas(4) LikeReadCode {
  uint8_t binary_id;
  uint8_t size;
  bool rotation;
};
constexpr auto LIKE_READ_CODES = [] {
  std::array<LikeReadCode, FIELD_KIND_COUNT> codes{};
  for (const auto& info : FIELD_KIND_INFO) {
    const bool rotation = info.tag == FieldTag::UnitQuaternion || info.tag == FieldTag::UnitComplex;
    const size_t size = rotation ? FIELD_INLINE_SIZES[static_cast<size_t>(info.tag)] : SMALL_READ_CODES[info.binary_id].size;
    if (size != 0) codes[static_cast<size_t>(info.tag)] = {info.binary_id, static_cast<uint8_t>(size), rotation};
  }
  return codes;
}();
static_assert(LIKE_READ_CODES[static_cast<size_t>(FieldTag::UnitQuaternion)].size <= FieldKind::SMALL_BYTES);

// Whether the field record at `p`, whose name length, name and type id are there to read, has
// that name and that binary id.
[[gnu::always_inline]] inline bool starts_as(const uint8_t* p, std::string_view name, uint8_t binary_id) {
  const size_t n = name.size();
  uint32_t stored_n;
  std::memcpy(&stored_n, p, 4);
  return stored_n == n && p[4 + n] == binary_id && visitor_name_equals({reinterpret_cast<const char*>(p + 4), n}, name);
}

// Reads the field as read_small_field would when its record, at `at` in the input that ends at
// `end`, starts as that of `like` does (the same name and kind) and all of it is there, moves `at`
// past it and gives true; false leaves it unread. A region mostly repeats its like, so this is how
// most fields are read: where each field's bytes lie follows from the like's name and kind, not
// from the length and id read from the input just before, so the reads of one record need not
// wait for those of the one before. The place read is the caller's local, not the reader's: it
// then stays in a register while the field is stored.
[[gnu::always_inline]] inline bool read_like_field(const uint8_t*& at, const uint8_t* end,
                                                   ArenaList<VisitorField>& fields, RegionArena& arena,
                                                   const VisitorField& like) {
  const LikeReadCode code = LIKE_READ_CODES[static_cast<size_t>(like.value.tag())];
  const std::string_view name = like.name;
  const size_t n = name.size();
  const uint8_t* p = at;
  if (code.size == 0 || 5 + n + code.size > static_cast<size_t>(end - p)) return false;
  if (!starts_as(p, name, code.binary_id)) return false;
  const uint8_t* payload = p + 5 + n;
  uint8_t truth;
  if (like.value.tag() == FieldTag::Bool) {
    truth = payload[0] != 0;
    payload = &truth;
  }
  FieldKind& value = fields.emplace_back_in(arena, VisitorName::sharing(like.name)).value;
  value.assign_small(like.value.tag(), payload, code.size);
  if (code.rotation) [[unlikely]]
    value.normalise_rotation();
  at = p + 5 + n + code.size;
  return true;
}

// Reads a text field as read_field would when its record starts as that of `like`, a text field,
// does (the same name and kind) and all of it is there, valid, and gives true; false leaves it
// unread. The texts of the regions of one kind (the names of a list's items) then take no
// look-up of their kind and no check of their name. Kept out of line, as read_field is.
[[gnu::noinline]] bool read_like_text(Reader& r, ArenaList<VisitorField>& fields, RegionArena& arena,
                                      const VisitorField& like) {
  const std::string_view name = like.name;
  const size_t n = name.size();
  const size_t left = r.remaining();
  if (9 + n > left) return false;
  const uint8_t* p = r.at();
  if (!starts_as(p, name, STRING_BINARY_ID)) return false;
  uint32_t length;
  std::memcpy(&length, p + 5 + n, 4);
  if (length > left - 9 - n) return false;
  const std::string_view text(reinterpret_cast<const char*>(p + 9 + n), length);
  if (!valid_text(text)) return false;
  fields.emplace_back_in(arena, VisitorName::sharing(like.name)).value.assign_text(text, arena);
  r.skip(9 + n + length);
  return true;
}

// The bytes of a name or payload of up to 16 bytes, as two words with the bytes past its length
// masked off, by length.
struct WordMask {
  uint64_t low;
  uint64_t high;
};
constexpr auto WORD_MASKS = [] {
  std::array<WordMask, 17> masks{};
  for (size_t n = 0; n <= 16; ++n) {
    auto bits = [](size_t bytes) { return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1; };
    masks[n] = {bits(n), n > 8 ? bits(n - 8) : 0};
  }
  return masks;
}();
[[gnu::always_inline]] inline uint64_t load_word(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// Input read this far past a field record's start holds all of a record of a name and payload of
// up to 16 bytes each, and 16 bytes past either: the loop below reads them as whole words.
constexpr size_t LIKE_RECORD_READ_BYTES = 64;

// Reads the fields from `like`'s first on as read_like_field and read_like_text would, while
// they stand as the like's do (the same names and kinds; small payloads and texts), with their
// names of at most 16 bytes and room in the input for whole-word reads; at most `count` of them
// and the room in the region's list. Gives how many it read and moves `at` past them. A region
// mostly repeats its like, so most fields are read here: each record is checked and copied with
// a few word operations, and the fields are made straight in the list's room.
[[gnu::always_inline]] inline size_t read_fields_as_like(const uint8_t*& at, const uint8_t* end, ArenaList<VisitorField>& fields,
                                             const VisitorField* like, size_t count, RegionArena& arena) {
  if (static_cast<size_t>(end - at) < LIKE_RECORD_READ_BYTES) return 0;
  const uint8_t* const last = end - LIKE_RECORD_READ_BYTES;
  count = std::min(count, fields.capacity() - fields.size());
  VisitorField* out = fields.spare();
  const uint8_t* p = at;
  size_t i = 0;
  for (; i < count && p <= last; ++i) {
    const VisitorField& model = like[i];
    const FieldTag tag = model.value.tag();
    const std::string_view name = model.name;
    const size_t n = name.size();
    if (n > 16 || load_word(p) << 32 >> 32 != n) break;
    const WordMask name_mask = WORD_MASKS[n];
    if ((((load_word(p + 4) ^ load_word(name.data())) & name_mask.low) |
         ((load_word(p + 12) ^ load_word(name.data() + 8)) & name_mask.high)) != 0)
      break;
    const LikeReadCode code = LIKE_READ_CODES[static_cast<size_t>(tag)];
    const uint8_t* const payload = p + 5 + n;
    if (code.size == 0) {
      if (tag != FieldTag::String || p[4 + n] != STRING_BINARY_ID) break;
      uint32_t length;
      std::memcpy(&length, payload, 4);
      if (length > static_cast<size_t>(end - payload) - 4) break;
      const std::string_view text(reinterpret_cast<const char*>(payload + 4), length);
      if (!valid_text(text)) break;
      ::new (static_cast<void*>(out + i)) VisitorField(VisitorName::sharing(model.name));
      out[i].value.assign_text(text, arena);
      p = payload + 4 + length;
      continue;
    }
    if (p[4 + n] != code.binary_id) break;
    const WordMask payload_mask = WORD_MASKS[code.size];
    uint64_t low = load_word(payload) & payload_mask.low;
    const uint64_t high = load_word(payload + 8) & payload_mask.high;
    if (tag == FieldTag::Bool) low = low != 0;
    ::new (static_cast<void*>(out + i)) VisitorField(VisitorName::sharing(model.name));
    out[i].value.assign_small_words(tag, low, high);
    if (code.rotation) [[unlikely]]
      out[i].value.normalise_rotation();
    p = payload + code.size;
  }
  fields.made(i);
  at = p;
  return i;
}

// The shape of the regions read after `like` (see LearntShape), worked out from its first fields
// of short names and of kinds read_fields_as_like takes on the first call for it; SHAPE_NONE
// when its first field is of no such kind. Out of line: once per shape.
[[gnu::noinline]] uint32_t learn_shape(LoadState& load, uint32_t like) {
  const ArenaList<VisitorField>& fields = load.pool.live_object(like).fields;
  const auto first = static_cast<uint32_t>(load.shape_fields.size());
  uint32_t fixed = 0;
  for (const VisitorField& field : fields) {
    const FieldTag tag = field.value.tag();
    const LikeReadCode code = LIKE_READ_CODES[static_cast<size_t>(tag)];
    const size_t n = field.name.size();
    const bool text = tag == FieldTag::String;
    // A name that owns its bytes may go before the regions that would share it.
    if (5 + n > 24 || field.name.owns_bytes() || (code.size == 0 && !text)) break;
    ShapeField& out = load.shape_fields.emplace_back();
    uint8_t head[24] = {};
    const auto stored_n = static_cast<uint32_t>(n);
    std::memcpy(head, &stored_n, 4);
    std::memcpy(head + 4, field.name.data(), n);
    head[4 + n] = text ? STRING_BINARY_ID : code.binary_id;
    out.head_size = static_cast<uint8_t>(5 + n);
    for (size_t w = 0; w < 3; ++w) {
      const size_t bytes = std::min<size_t>(out.head_size - std::min<size_t>(out.head_size, 8 * w), 8);
      out.head_mask[w] = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
      std::memcpy(&out.head[w], head + 8 * w, 8);
    }
    out.payload_size = text ? 4 : code.size;
    out.payload_mask[0] = WORD_MASKS[out.payload_size].low;
    out.payload_mask[1] = WORD_MASKS[out.payload_size].high;
    out.name = VisitorName::sharing(field.name);
    out.tag = tag;
    out.take = text                 ? ShapeField::Take::Text
               : tag == FieldTag::Bool ? ShapeField::Take::Truth
               : code.rotation         ? ShapeField::Take::Rotation
                                       : ShapeField::Take::Words;
    fixed += out.head_size + out.payload_size;
    out.fixed_end = fixed;
  }
  const auto count = static_cast<uint32_t>(load.shape_fields.size()) - first;
  const uint32_t shape = count == 0 ? SHAPE_NONE : static_cast<uint32_t>(load.shapes.size()) + 1;
  if (count) load.shapes.push_back({first, count});
  load.region_shapes[like] = shape;
  --load.shapes_to_learn;
  return shape;
}

// Input read this far past the fixed bytes of the records a shape reads holds all they read as
// whole words.
constexpr size_t SHAPE_READ_SLACK = 16;

// Reads the fields from the region's first on while they stand as `shape` says, at most `count`
// of them and the room in the region's list, as read_fields_as_like would read them after the
// like the shape was learnt from. Gives how many it read and moves `at` past them. The room for
// all their fixed bytes is checked at once, each text's own bytes as it comes, and each record
// is checked and copied with a few word operations on what the shape worked out before.
[[gnu::always_inline]] inline size_t read_fields_as_shape(const uint8_t*& at, const uint8_t* end,
                                                          ArenaList<VisitorField>& fields, const ShapeField* shape,
                                                          size_t count, RegionArena& arena) {
  count = std::min(count, fields.capacity() - fields.size());
  if (count == 0) return 0;
  const size_t fixed = shape[count - 1].fixed_end + SHAPE_READ_SLACK;
  size_t room = static_cast<size_t>(end - at);
  if (room < fixed) return 0;
  room -= fixed;
  VisitorField* const first = fields.spare();
  VisitorField* out = first;
  const uint8_t* p = at;
  for (const ShapeField* const shape_end = shape + count; shape != shape_end; ++shape, ++out) {
    const ShapeField& s = *shape;
    if ((((load_word(p) ^ s.head[0]) & s.head_mask[0]) | ((load_word(p + 8) ^ s.head[1]) & s.head_mask[1])) != 0)
      break;
    if (s.head_size > 16 && ((load_word(p + 16) ^ s.head[2]) & s.head_mask[2]) != 0) break;
    const uint8_t* const payload = p + s.head_size;
    uint64_t low = load_word(payload) & s.payload_mask[0];
    const uint64_t high = load_word(payload + 8) & s.payload_mask[1];
    if (s.take == ShapeField::Take::Words) [[likely]] {
      ::new (static_cast<void*>(out)) VisitorField(VisitorName::sharing_unowned(s.name), s.tag, low, high);
      p = payload + s.payload_size;
      continue;
    }
    if (s.take == ShapeField::Take::Text) {
      const auto length = static_cast<uint32_t>(low);
      if (length > room) break;
      const std::string_view text(reinterpret_cast<const char*>(payload + 4), length);
      if (!valid_text(text)) break;
      room -= length;
      ::new (static_cast<void*>(out)) VisitorField(VisitorName::sharing_unowned(s.name));
      out->value.assign_new_text(text, arena);
      p = payload + 4 + length;
      continue;
    }
    if (s.take == ShapeField::Take::Truth) low = low != 0;
    ::new (static_cast<void*>(out)) VisitorField(VisitorName::sharing_unowned(s.name), s.tag, low, high);
    if (s.take == ShapeField::Take::Rotation) out->value.normalise_rotation();
    p = payload + s.payload_size;
  }
  const auto read = static_cast<size_t>(out - first);
  fields.made(read);
  at = p;
  return read;
}

// The names the items of a list take as a binary save stores them, last first: "Item<n-1>" down
// to "Item0". Each child's stored name is compared with the one it must have as soon as the child
// is read, while its bytes are still at hand, rather than in the children's records once they are
// all read, by then mostly out of the cache; the number is stepped down rather than parsed.
class ReversedItemNames {
 public:
  explicit ReversedItemNames(size_t count) : left_(count - 1) {
    for (size_t number = left_;;) {
      *--digits_ = static_cast<char>('0' + number % 10);
      number /= 10;
      if (number == 0) break;
    }
    std::memcpy(digits_ - 4, "Item", 4);
  }
  // Whether the name stored at `stored` (its length, then its bytes, all there) is the next
  // one; then steps to the one after it.
  [[gnu::always_inline]] bool take(const uint8_t* stored) {
    uint32_t n;
    std::memcpy(&n, stored, sizeof n);
    const std::string_view expected(digits_ - 4, static_cast<size_t>(buf_ + sizeof buf_ - digits_) + 4);
    if (!visitor_name_equals({reinterpret_cast<const char*>(stored + 4), n}, expected)) return false;
    if (left_ == 0) return true;
    --left_;
    // The number less one: "10" -> "09" -> "9", a leading zero dropped unless it is the only digit.
    char* p = buf_ + sizeof buf_;
    while (*--p == '0') *p = '9';
    --*p;
    if (*digits_ == '0' && digits_ + 1 < buf_ + sizeof buf_) {
      ++digits_;
      std::memcpy(digits_ - 4, "Item", 4);
    }
    return true;
  }

 private:
  // "Item" and the digits of the number, right-aligned.
  char buf_[16] = {};
  char* digits_ = buf_ + sizeof buf_;
  size_t left_;
};

// Smallest records: a field is a name length and a type id, a region three counts.
constexpr size_t MIN_FIELD_BYTES = 5;
constexpr size_t MIN_REGION_BYTES = 12;
// A stored count of records, cut to the most that the `left` bytes of input can hold at
// `min_bytes` each, so that a damaged count never reserves more than the input holds. A sound
// count is compared rather than divided.
[[gnu::always_inline]] inline size_t stored_count_bound(uint32_t count, size_t left, size_t min_bytes) {
  return size_t{count} * min_bytes <= left ? count : left / min_bytes;
}

// A region is placed in the pool once its name is read and before its fields and children, as a
// visitor that writes places them, so each child is made knowing its parent and no child is
// looked at again. Its fields are read straight into its record (nothing is placed in the pool
// meanwhile, so the record stays where it is), and its child list is put in once they are all
// read. `like` is the record of the region's like, or NO_LIKE. A failure gives no handle and
// leaves its error in the load state: no error value is made, moved and dropped for each region
// of a sound input.
Visitor::NodeHandle read_node(LoadState& load, size_t depth, Visitor::NodeHandle parent, uint32_t like) {
  auto fail = [&](VisitError error) {
    load.error = std::move(error);
    return Visitor::NodeHandle::none();
  };
  if (depth > MAX_VISITOR_DEPTH) return fail(VisitError::user("regions nested deeper than the reader allows"));
  Reader& r = load.r;
  // The name and the counts are read in place, each with one check of the room left: the
  // reader's own reads would check their place for null as well.
  const uint8_t* const stored_name = r.at();
  const size_t left = r.remaining();
  if (left < 4) return fail(end_of_input());
  uint32_t name_size;
  std::memcpy(&name_size, stored_name, 4);
  if (name_size > left - 4) return fail(end_of_input());
  const std::string_view text(reinterpret_cast<const char*>(stored_name + 4), name_size);
  // The like's name and lists, read once: the lists stay where they are as the pool grows.
  const VisitorName* like_name = nullptr;
  const VisitorField* like_fields = nullptr;
  uint32_t like_count = 0;
  const Visitor::NodeHandle* like_children = nullptr;
  uint32_t like_child_count = 0;
  if (like != NO_LIKE) {
    const VisitorNode& like_node = load.pool.live_object(like);
    like_name = &like_node.name;
    like_fields = like_node.fields.data();
    like_count = static_cast<uint32_t>(like_node.fields.size());
    like_children = like_node.children.data();
    like_child_count = static_cast<uint32_t>(like_node.children.size());
  }
  VisitorName name;
  if (!read_region_name(stored_name, r.end(), text, like_name, load.arena, name))
    return fail(VisitError::invalid_name());
  if (left - 4 - name_size < 4) return fail(end_of_input());
  uint32_t field_count;
  std::memcpy(&field_count, stored_name + 4 + name_size, 4);
  r.move_to(stored_name + 8 + name_size);
  if (load.placed == load.pool.records().size()) [[unlikely]]
    load.pool.append_empty_records(RECORDS_APPENDED_AT_ONCE);
  const Visitor::NodeHandle handle = load.pool.spawn_in_empty(load.placed++, std::move(name), parent);
  VisitorNode& node = load.pool.live_object(handle.index);
  ArenaList<VisitorField>& fields = node.fields;
  fields.reserve(stored_count_bound(field_count, r.remaining(), MIN_FIELD_BYTES), load.arena);
  const uint8_t* at = r.at();
  const uint8_t* const end = r.end();
  const uint32_t like_run = std::min(field_count, like_count);
  // Most regions repeat the shape of their like: their first fields are read as it says.
  uint32_t i = 0;
  uint32_t shape = like == NO_LIKE ? SHAPE_NONE : load.region_shapes[like];
  if (shape == SHAPE_UNKNOWN) shape = load.shapes_to_learn ? learn_shape(load, like) : SHAPE_NONE;
  if (shape != SHAPE_NONE) {
    const LearntShape& known = load.shapes[shape - 1];
    const uint32_t wanted = std::min(field_count, known.count);
    i = static_cast<uint32_t>(
        read_fields_as_shape(at, end, fields, load.shape_fields.data() + known.first, wanted, load.arena));
    // A region that holds all the shape's fields as it says is the like of the next of that
    // shape; the visit then checks the fields of each shape once (Visitor::know_region_shapes).
    if (i == known.count) ++load.shapes_to_learn;
    else shape = SHAPE_NONE;
  }
  // A region that parts from its like's shape, or whose like has none, may start a shape of its
  // own: it is learnt if a region comes to take it as its like.
  if (shape == SHAPE_NONE) shape = SHAPE_UNKNOWN;
  // Regions are placed in the order they are read, each after all those before it.
  if (handle.index == load.region_shapes.size()) [[likely]] {
    load.region_shapes.push_back(shape);
  } else {
    if (handle.index > load.region_shapes.size()) load.region_shapes.resize(handle.index + 1, SHAPE_UNKNOWN);
    load.region_shapes[handle.index] = shape;
  }
  for (; i < field_count; ++i) {
    if (i < like_run) {
      i += static_cast<uint32_t>(read_fields_as_like(at, end, fields, like_fields + i, like_run - i, load.arena));
      if (i == field_count) break;
    }
    const VisitorField* like_field = i < like_count ? like_fields + i : nullptr;
    if (like_field && read_like_field(at, end, fields, load.arena, *like_field)) continue;
    r.move_to(at);
    if (!(like_field && like_field->value.tag() == FieldTag::String && read_like_text(r, fields, load.arena, *like_field)) &&
        !read_small_field(r, fields, load.arena, like_field)) {
      if (VisitResult read = read_field(r, fields, load.arena, like_field); read.is_err()) [[unlikely]]
        return fail(std::move(read).error());
      if (fields.back().value.holds_heap_bytes()) load.heap_fields.push_back({handle, fields.size() - 1});
    }
    at = r.at();
  }
  if (static_cast<size_t>(end - at) < 4) return fail(end_of_input());
  uint32_t child_count;
  std::memcpy(&child_count, at, 4);
  r.move_to(at + 4);
  if (child_count) {
    ArenaList<Visitor::NodeHandle> children;
    children.reserve(stored_count_bound(child_count, r.remaining(), MIN_REGION_BYTES), load.arena);
    // Regions of many children are mostly the items of a list, which come back last first.
    bool reversed_items = child_count >= Visitor::INDEXED_CHILD_COUNT;
    std::optional<ReversedItemNames> items;
    if (reversed_items) items.emplace(child_count);
    for (uint32_t i = 0; i < child_count; ++i) {
      // The like's children were read before this region began: they are whole.
      const uint32_t model = i < like_child_count ? like_children[i].index : i > 0 ? children.back().index : NO_LIKE;
      const uint8_t* const child_name = r.at();
      const Visitor::NodeHandle child = read_node(load, depth + 1, handle, model);
      if (child.is_none()) [[unlikely]]
        return child;
      children.push_back_in(load.arena, child);
      // The child read its name from there.
      if (reversed_items) reversed_items = items->take(child_name);
    }
    // Reading the children may have moved the pool's records.
    load.pool.live_object(handle.index).children = std::move(children);
    if (reversed_items) load.reversed_items.push_back(handle);
  }
  return handle;
}

}  // namespace

VisitResult save_binary_to_writer(const Visitor& visitor, std::vector<uint8_t>& sink) {
  Writer w(sink, std::max<size_t>(visitor.binary_size_hint(), 8) + WORD_SLACK);
  w.bytes(MAGIC, 4);
  w.u32(visitor.version());
  // An explicit stack, so the writer's depth is not bounded by the machine stack; handles are
  // pushed through a pointer, with one check of its room per region.
  std::vector<Visitor::NodeHandle> stack(64);
  stack[0] = visitor.root_handle();
  size_t depth = 1;
  const auto& records = visitor.nodes().records();
  const auto* const record_data = records.data();
  const size_t record_count = records.size();
  while (depth) {
    // A borrow's check, with the record count read once: a handle that names no live record of
    // its generation stops the program through the borrow itself.
    const Visitor::NodeHandle handle = stack[--depth];
    const VisitorNode* live = handle.index < record_count ? record_data[handle.index].payload.get() : nullptr;
    if (!live || record_data[handle.index].generation != handle.generation) [[unlikely]]
      live = &visitor.node(handle);
    const VisitorNode& node = *live;
    // Read before the region's bytes are stored, which could otherwise be taken to change them.
    const Visitor::NodeHandle* const child_handles = node.children.data();
    const size_t children = node.children.size();
    // A large tree is far out of cache and walked in no order the hardware foresees: the next
    // node's record and fields are fetched while this one is written. Without it the write of
    // the benchmark's tree of 1,000 regions of 100 fields took about a tenth longer.
    constexpr size_t RECORD_LINES = 2;
    constexpr size_t FIELD_LINES = 3;
    Visitor::NodeHandle next = children ? child_handles[children - 1]
                               : depth  ? stack[depth - 1]
                                        : Visitor::NodeHandle::none();
    if (next.index < record_count) {
      prefetch_lines<RECORD_LINES>(&record_data[next.index]);
      // Most regions have a few fields: the first lines of their list, with no count read. A
      // region without fields may have no list at all, and no address can be formed from that.
      if (const VisitorNode* coming = record_data[next.index].payload.get()) {
        if (const char* fields = reinterpret_cast<const char*>(coming->fields.data())) prefetch_lines<FIELD_LINES>(fields);
      }
    }
    w.region(node, static_cast<uint32_t>(children));
    if (stack.size() - depth < children) [[unlikely]]
      stack.resize(std::max(stack.size() * 2, depth + children));
    Visitor::NodeHandle* top = stack.data() + depth;
    for (size_t i = 0; i < children; ++i) top[i] = child_handles[i];
    depth += children;
  }
  w.finish();
  return {};
}

Result<std::vector<uint8_t>, VisitError> save_binary_to_vec(const Visitor& visitor) {
  std::vector<uint8_t> out;
  TESMO_TRY_VOID(save_binary_to_writer(visitor, out));
  return out;
}

VisitResult save_binary_to_file(const Visitor& visitor, const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = TESMO_TRY(save_binary_to_vec(visitor));
  return save_file(path, bytes).map_err(VisitError::io);
}

Result<Visitor, VisitError> load_binary_from_reader(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  const uint8_t* magic = r.take(4);
  if (!magic) return Err{end_of_input()};
  if (std::memcmp(magic, MAGIC, 4) != 0) return Err{VisitError::not_supported_format()};
  uint32_t version;
  if (!r.number(version)) return Err{end_of_input()};
  // Made before the pool, so that on a failed read the nodes go first.
  auto arena = std::make_unique<RegionArena>();
  Visitor::NodePool pool;
  // Stored regions are rarely smaller than this: room for all of them is made at once, so the
  // tree is not moved as it is read. Room that goes unused is never touched.
  constexpr size_t TYPICAL_REGION_BYTES = 32;
  pool.reserve(std::min<size_t>(bytes.size() / TYPICAL_REGION_BYTES, size_t{1} << 24));
  LoadState load{r, pool, *arena};
  load.region_shapes.reserve(pool.records().capacity());
  Visitor::NodeHandle root = read_node(load, 0, Visitor::NodeHandle::none(), NO_LIKE);
  if (root.is_none()) return Err{std::move(*load.error)};
  pool.drop_empty_records_from(load.placed);
  // Every name and text read is in the arena or shares one there: but for the payloads on the
  // heap, told to the visitor, nothing in the tree needs to be freed item by item.
  arena->trust_items_plain();
  Visitor visitor = Visitor::for_reading(std::move(pool), root, version, bytes.size(), std::move(arena));
  for (Visitor::NodeHandle region : load.reversed_items) visitor.know_reversed_items(region);
  for (const auto& [region, position] : load.heap_fields) visitor.know_heap_field(region, position);
  // The visit takes the regions' shapes too, to check the fields of each shape once.
  std::vector<uint32_t> shape_sizes(load.shapes.size());
  for (size_t i = 0; i < load.shapes.size(); ++i) shape_sizes[i] = load.shapes[i].count;
  visitor.know_region_shapes(std::move(load.region_shapes), std::move(shape_sizes));
  return visitor;
}

Result<Visitor, VisitError> load_from_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return Err{VisitError::not_supported_format()};
  if (std::memcmp(bytes.data(), "TTAX", 4) == 0) return load_ascii_from_reader(bytes);
  if (std::memcmp(bytes.data(), MAGIC, 4) == 0) return load_binary_from_reader(bytes);
  return Err{VisitError::not_supported_format()};
}

}  // namespace tesmo
