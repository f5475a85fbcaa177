// The binary form: "TBAF", the version, then the regions, each with its fields and then its
// children. All numbers little-endian.
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/fatal.hpp"
#include "core/save_file.hpp"
#include "core/utf8.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

static_assert(std::endian::native == std::endian::little,
              "the binary form is written by copying little-endian words");

namespace {

constexpr char MAGIC[4] = {'T', 'B', 'A', 'F'};
const char* const END_OF_INPUT = "failed to fill whole buffer";


// Writes into room made beforehand: the exact size of the form is known from a walk of the
// tree, so each item is one copy with no growth checks.
class Writer {
 public:
  explicit Writer(uint8_t* at) : at_(at) {}
  void bytes(const void* data, size_t size) {
    // Most items are names and numbers of a few bytes: copied in place, not by a library call.
    auto p = static_cast<const uint8_t*>(data);
    if (size <= 16) {
      if (size >= 8) {
        copy_word<8>(at_, p);
        copy_word<8>(at_ + size - 8, p + size - 8);
      } else if (size >= 4) {
        copy_word<4>(at_, p);
        copy_word<4>(at_ + size - 4, p + size - 4);
      } else {
        for (size_t i = 0; i < size; ++i) at_[i] = p[i];
      }
    } else {
      std::memcpy(at_, p, size);
    }
    at_ += size;
  }
  void byte(uint8_t v) { *at_++ = v; }
  void u32(uint32_t v) { bytes(&v, 4); }
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes(s.data(), s.size());
  }
  uint8_t* at() const { return at_; }

 private:
  template <size_t N>
  static void copy_word(uint8_t* to, const uint8_t* from) {
    uint8_t word[N];
    __builtin_memcpy(word, from, N);
    __builtin_memcpy(to, word, N);
  }
  uint8_t* at_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  size_t remaining() const { return in_.size() - at_; }
  Result<const uint8_t*, VisitError> take(size_t size) {
    if (size > remaining()) return Err{VisitError::io(END_OF_INPUT)};
    const uint8_t* p = in_.data() + at_;
    at_ += size;
    return p;
  }
  template <class T>
  Result<T, VisitError> number() {
    const uint8_t* p = TESMO_TRY(take(sizeof(T)));
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  Result<std::string, VisitError> name() {
    uint32_t length = TESMO_TRY(number<uint32_t>());
    const uint8_t* p = TESMO_TRY(take(length));
    std::string s(reinterpret_cast<const char*>(p), length);
    return s;
  }
  Result<std::vector<uint8_t>, VisitError> byte_run(uint64_t count) {
    // A count is checked against the rest of the input before anything is allocated for it.
    if (count > remaining()) return Err{VisitError::io(END_OF_INPUT)};
    const uint8_t* p = TESMO_TRY(take(static_cast<size_t>(count)));
    return std::vector<uint8_t>(p, p + count);
  }

 private:
  std::span<const uint8_t> in_;
  size_t at_ = 0;
};

void write_field(const VisitorField& field, Writer& w) {
  w.text(field.name);
  const FieldKind& value = field.value;
  const FieldKindInfo& info = value.info();
  w.byte(info.binary_id);
  switch (info.elem) {
    case FieldElem::Blob:
    case FieldElem::Text:
      w.u32(static_cast<uint32_t>(value.bytes().size()));
      w.bytes(value.bytes().data(), value.bytes().size());
      break;
    case FieldElem::Pod: {
      uint64_t count = value.bytes().size();
      w.byte(value.pod_type_id());
      w.u32(value.pod_element_size());
      w.bytes(&count, 8);
      w.bytes(value.bytes().data(), value.bytes().size());
      break;
    }
    case FieldElem::Bool: w.byte(value.inline_data()[0] ? 1 : 0); break;
    default: w.bytes(value.inline_data(), field_elem_size(info.elem) * info.count);
  }
}

// Kept out of line: its locals must not weigh on every level of the recursive node reader.
[[gnu::noinline]] Result<VisitorField, VisitError> read_field(Reader& r) {
  std::string name = TESMO_TRY(r.name());
  uint8_t id = TESMO_TRY(r.number<uint8_t>());
  if (!is_valid_utf8(name)) return Err{VisitError::invalid_name()};
  const FieldKindInfo* info = field_kind_by_binary_id(id);
  if (!info) return Err{VisitError::unknown_field_type(id)};
  switch (info->elem) {
    case FieldElem::Blob:
    case FieldElem::Text: {
      uint32_t count = TESMO_TRY(r.number<uint32_t>());
      if (info->elem == FieldElem::Blob) return VisitorField(name, FieldKind::blob(TESMO_TRY(r.byte_run(count))));
      // A text is checked where it lies in the input and copied once, into its field.
      const uint8_t* p = TESMO_TRY(r.take(count));
      std::string_view text(reinterpret_cast<const char*>(p), count);
      if (!is_valid_utf8(text)) return Err{VisitError::invalid_name()};
      return VisitorField(name, FieldKind::string(text));
    }
    case FieldElem::Pod: {
      PodArray pod;
      pod.type_id = TESMO_TRY(r.number<uint8_t>());
      pod.element_size = TESMO_TRY(r.number<uint32_t>());
      uint64_t count = TESMO_TRY(r.number<uint64_t>());
      pod.bytes = TESMO_TRY(r.byte_run(count));
      return VisitorField(name, FieldKind::pod_array(std::move(pod)));
    }
    case FieldElem::Bool: {
      uint8_t b = TESMO_TRY(r.number<uint8_t>());
      return VisitorField(name, FieldKind::scalar(FieldTag::Bool, b != 0));
    }
    default: {
      size_t size = field_elem_size(info->elem) * info->count;
      const uint8_t* p = TESMO_TRY(r.take(size));
      FieldKind value = FieldKind::from_inline(info->tag, p, size);
      value.normalise_rotation();
      return VisitorField(name, std::move(value));
    }
  }
}

// Smallest records: a field is a name length and a type id, a region three counts.
constexpr size_t MIN_FIELD_BYTES = 5;
constexpr size_t MIN_REGION_BYTES = 12;

Result<Visitor::NodeHandle, VisitError> read_node(Reader& r, Visitor::NodePool& pool, size_t depth) {
  if (depth > MAX_VISITOR_DEPTH)
    return Err{VisitError::user("regions nested deeper than the reader allows")};
  VisitorNode node;
  node.name = TESMO_TRY(r.name());
  if (!is_valid_utf8(node.name)) return Err{VisitError::invalid_name()};
  uint32_t field_count = TESMO_TRY(r.number<uint32_t>());
  node.fields.reserve(std::min<size_t>(field_count, r.remaining() / MIN_FIELD_BYTES));
  for (uint32_t i = 0; i < field_count; ++i) node.fields.push_back(TESMO_TRY(read_field(r)));
  uint32_t child_count = TESMO_TRY(r.number<uint32_t>());
  node.children.reserve(std::min<size_t>(child_count, r.remaining() / MIN_REGION_BYTES));
  for (uint32_t i = 0; i < child_count; ++i) node.children.push_back(TESMO_TRY(read_node(r, pool, depth + 1)));
  std::vector<Visitor::NodeHandle> children = node.children;
  Visitor::NodeHandle handle = pool.spawn(std::move(node));
  for (auto child : children) pool.borrow_mut(child).parent = handle;
  return handle;
}

}  // namespace

namespace {
size_t field_record_size(const VisitorField& field) {
  const FieldKind& value = field.value;
  size_t payload;
  switch (value.info().elem) {
    case FieldElem::Blob:
    case FieldElem::Text: payload = 4 + value.bytes().size(); break;
    case FieldElem::Pod: payload = 13 + value.bytes().size(); break;
    default: payload = value.inline_size();
  }
  return 4 + field.name.size() + 1 + payload;
}

// The exact size of the binary form, so the sink grows once.
size_t binary_size(const Visitor& visitor) {
  size_t size = 8;
  for (const auto& [handle, node] : visitor.nodes().iter()) {
    size += 12 + node.name.size();
    for (const auto& field : node.fields) size += field_record_size(field);
  }
  return size;
}
}  // namespace

VisitResult save_binary_to_writer(const Visitor& visitor, std::vector<uint8_t>& sink) {
  size_t start = sink.size();
  size_t size = binary_size(visitor);
  sink.resize(start + size);
  Writer w(sink.data() + start);
  w.bytes(MAGIC, 4);
  w.u32(visitor.version());
  // An explicit stack, so the writer's depth is not bounded by the machine stack.
  std::vector<Visitor::NodeHandle> stack{visitor.root_handle()};
  while (!stack.empty()) {
    const VisitorNode& node = visitor.node(stack.back());
    stack.pop_back();
    w.text(node.name);
    w.u32(static_cast<uint32_t>(node.fields.size()));
    for (const auto& field : node.fields) write_field(field, w);
    w.u32(static_cast<uint32_t>(node.children.size()));
    stack.insert(stack.end(), node.children.begin(), node.children.end());
  }
  if (w.at() != sink.data() + start + size) fatal("the binary form's size was counted wrong");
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
  const uint8_t* magic = TESMO_TRY(r.take(4));
  if (std::memcmp(magic, MAGIC, 4) != 0) return Err{VisitError::not_supported_format()};
  uint32_t version = TESMO_TRY(r.number<uint32_t>());
  Visitor::NodePool pool;
  Visitor::NodeHandle root = TESMO_TRY(read_node(r, pool, 0));
  return Visitor::for_reading(std::move(pool), root, version);
}

Result<Visitor, VisitError> load_from_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return Err{VisitError::not_supported_format()};
  if (std::memcmp(bytes.data(), "TTAX", 4) == 0) return load_ascii_from_reader(bytes);
  if (std::memcmp(bytes.data(), MAGIC, 4) == 0) return load_binary_from_reader(bytes);
  return Err{VisitError::not_supported_format()};
}

}  // namespace tesmo
