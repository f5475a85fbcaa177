// Reader of the text form. It takes one byte at a time with one byte of look-ahead, and is
// lenient in the fixed ways the format allows: blanks around tokens are passed over.
#include <charconv>
#include <cstring>

#include "core/base64.hpp"
#include "core/float_text.hpp"
#include "core/utf8.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

namespace {

// Parses a saved tree by recursive descent. load_ascii_from_reader checks the magic and the
// version, then read_node builds the root region and, through itself, the regions below it. A
// region is written as name[fields]{children} and a field as name<tag:value>, where the tag
// decides how the value is read. The functions share one TextInput whose position only moves
// forward, so they must be called in the order of the text. The first error ends the load and is
// passed up through TESMO_TRY.
const char* const END_OF_INPUT = "failed to fill whole buffer";

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The input and the position of the next unread byte. It only views the bytes, so they must
// outlive it.
class TextInput {
 public:
  explicit TextInput(std::span<const uint8_t> in) : in_(in) {}
  Result<uint8_t, VisitError> peek() const {
    if (at_ >= in_.size()) return Err{VisitError::io(END_OF_INPUT)};
    return in_[at_];
  }
  // Does no bounds check: call it only after a peek has succeeded at the same position.
  void consume() { ++at_; }
  Result<uint8_t, VisitError> take() {
    uint8_t c = TESMO_TRY(peek());
    ++at_;
    return c;
  }
  // Leaves the byte it returns unread, so a caller can test for a closing bracket and otherwise
  // let the next function read that byte as the start of a name.
  Result<uint8_t, VisitError> peek_non_blank() {
    for (;;) {
      uint8_t c = TESMO_TRY(peek());
      if (!is_blank(c)) return c;
      consume();
    }
  }
  // Drops everything up to and including the wanted byte, whatever it is; fails if the input ends
  // first.
  VisitResult skip_past(uint8_t wanted) {
    for (;;)
      if (TESMO_TRY(take()) == wanted) return {};
  }

 private:
  std::span<const uint8_t> in_;
  size_t at_ = 0;
};

// Skips leading blanks, then collects bytes up to the delimiter or a blank, and always leaves the
// input just past the delimiter. With ';' as delimiter, both "12;" and " 12 ;" give "12". The
// token is empty when the delimiter comes first; the number parsers reject that, while a name may
// be empty.
Result<std::string, VisitError> read_token(TextInput& in, uint8_t delimiter) {
  uint8_t c = TESMO_TRY(in.peek_non_blank());
  std::string token;
  while (c != delimiter && !is_blank(c)) {
    token += static_cast<char>(c);
    in.consume();
    c = TESMO_TRY(in.peek());
  }
  if (!is_valid_utf8(token)) return Err{VisitError::invalid_name()};
  // A blank ends the token; whatever stands before the delimiter is dropped.
  if (c != delimiter) TESMO_TRY_VOID(in.skip_past(delimiter));
  else in.consume();
  return token;
}

template <class T>
Result<T, VisitError> parse_int(std::string_view token) {
  if (token.empty()) return Err{VisitError::parse_int_error("cannot parse integer from empty string")};
  bool negative = false;
  // The plus sign is removed because from_chars does not accept one. For an unsigned type a minus
  // stays in the token and fails the digit check below, so "-7" is an invalid digit there, not a
  // number out of range.
  if (token[0] == '+' || (std::is_signed_v<T> && token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
    if (token.empty()) return Err{VisitError::parse_int_error("invalid digit found in string")};
  }
  // With only digits left, from_chars reads the whole token, so the range is the one thing that
  // can still fail: "300" as uint8_t is too large.
  for (char c : token)
    if (c < '0' || c > '9') return Err{VisitError::parse_int_error("invalid digit found in string")};
  // Parse the magnitude with its sign attached, so the most negative value fits.
  std::string digits = negative ? "-" + std::string(token) : std::string(token);
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    return Err{VisitError::parse_int_error(negative ? "number too small to fit in target type"
                                                    : "number too large to fit in target type")};
  return value;
}

template <class T>
Result<T, VisitError> parse_float(std::string_view token) {
  if (token.empty()) return Err{VisitError::parse_float_error("cannot parse float from empty string")};
  std::optional<T> value;
  if constexpr (std::is_same_v<T, float>) value = parse_float_text(token);
  else value = parse_double_text(token);
  if (!value) return Err{VisitError::parse_float_error("invalid float literal")};
  return *value;
}

template <class T>
VisitResult read_elem_into(std::string_view token, uint8_t* out) {
  T v;
  if constexpr (std::is_floating_point_v<T>) v = TESMO_TRY(parse_float<T>(token));
  else v = TESMO_TRY(parse_int<T>(token));
  // Copied as bytes because out points into a plain byte buffer, which need not be aligned for T.
  std::memcpy(out, &v, sizeof v);
  return {};
}

VisitResult read_elem(FieldElem elem, std::string_view token, uint8_t* out) {
  switch (elem) {
    case FieldElem::U8: return read_elem_into<uint8_t>(token, out);
    case FieldElem::I8: return read_elem_into<int8_t>(token, out);
    case FieldElem::U16: return read_elem_into<uint16_t>(token, out);
    case FieldElem::I16: return read_elem_into<int16_t>(token, out);
    case FieldElem::U32: return read_elem_into<uint32_t>(token, out);
    case FieldElem::I32: return read_elem_into<int32_t>(token, out);
    case FieldElem::U64: return read_elem_into<uint64_t>(token, out);
    case FieldElem::I64: return read_elem_into<int64_t>(token, out);
    case FieldElem::F32: return read_elem_into<float>(token, out);
    case FieldElem::F64: return read_elem_into<double>(token, out);
    // Bool, Blob, Uuid, Pod and Text are handled by read_field itself and do not come through
    // here.
    default: return {};
  }
}

Result<std::vector<uint8_t>, VisitError> decode(std::string_view token) {
  auto bytes = base64_decode(token);
  if (bytes.is_err()) return Err{VisitError::decode_error(bytes.error().message())};
  return std::move(bytes).value();
}

// Quoted text needs its own reader, since blanks, '<' and '>' inside the quotes belong to the
// value and would end or split a token.
Result<std::string, VisitError> read_string(TextInput& in) {
  TESMO_TRY_VOID(in.skip_past('"'));
  std::string text;
  for (;;) {
    uint8_t b = TESMO_TRY(in.take());
    if (b == '"') break;
    if (b == '\\') {
      uint8_t e = TESMO_TRY(in.peek());
      if (e == '"' || e == '\\') {
        text += static_cast<char>(e);
        in.consume();
      } else if (e == 'n') {
        text += '\n';
        in.consume();
      } else {
        // The byte after an unknown escape is only peeked at, so the next turn reads it as
        // ordinary text: a backslash followed by t stays those two characters.
        text += '\\';
      }
      continue;
    }
    text += static_cast<char>(b);
  }
  TESMO_TRY_VOID(in.skip_past('>'));
  if (!is_valid_utf8(text)) return Err{VisitError::invalid_name()};
  return text;
}

// Kept out of line: its locals must not weigh on every level of the recursive node reader.
[[gnu::noinline]] Result<VisitorField, VisitError> read_field(TextInput& in) {
  std::string name = TESMO_TRY(read_token(in, '<'));
  std::string tag = TESMO_TRY(read_token(in, ':'));
  // The tag must be known before going on, as it fixes how many parts the value has and what
  // separates them.
  const FieldKindInfo* info = field_kind_by_text_tag(tag);
  if (!info) return Err{VisitError::user("unexpected field type: " + tag)};
  switch (info->elem) {
    case FieldElem::Bool: {
      std::string token = TESMO_TRY(read_token(in, '>'));
      if (token != "true" && token != "false")
        return Err{VisitError::user("bool must be either true or false, got " + token)};
      return VisitorField(name, FieldKind::scalar(FieldTag::Bool, token == "true"));
    }
    case FieldElem::Blob: {
      std::string token = TESMO_TRY(read_token(in, '>'));
      return VisitorField(name, FieldKind::blob(TESMO_TRY(decode(token))));
    }
    case FieldElem::Uuid: {
      std::string token = TESMO_TRY(read_token(in, '>'));
      auto uuid = Uuid::parse(token);
      if (uuid.is_err()) return Err{VisitError::uuid_error(uuid.error().message())};
      return VisitorField(name, FieldKind::from_inline(FieldTag::Uuid, uuid->bytes.data(), 16));
    }
    // Three parts: type id, element size and the base64 of the bytes, as in 1;4;...>.
    case FieldElem::Pod: {
      PodArray pod;
      pod.type_id = TESMO_TRY(parse_int<uint8_t>(TESMO_TRY(read_token(in, ';'))));
      pod.element_size = TESMO_TRY(parse_int<uint32_t>(TESMO_TRY(read_token(in, ';'))));
      pod.bytes = TESMO_TRY(decode(TESMO_TRY(read_token(in, '>'))));
      return VisitorField(name, FieldKind::pod_array(std::move(pod)));
    }
    case FieldElem::Text: return VisitorField(name, FieldKind::string(TESMO_TRY(read_string(in))));
    default: {
      // Elements are packed one after another here, so the element size times the count of a kind
      // read this way must fit in INLINE_BYTES.
      uint8_t data[FieldKind::INLINE_BYTES];
      size_t size = field_elem_size(info->elem);
      for (size_t i = 0; i < info->count; ++i) {
        // Only the last element ends in '>'. With three elements of 4 bytes, the delimiters are
        // ';', ';' and '>' and the offsets 0, 4 and 8.
        std::string token = TESMO_TRY(read_token(in, i + 1 == info->count ? '>' : ';'));
        TESMO_TRY_VOID(read_elem(info->elem, token, data + i * size));
      }
      FieldKind value = FieldKind::from_inline(info->tag, data, size * info->count);
      value.normalise_rotation();
      return VisitorField(name, std::move(value));
    }
  }
}

Result<Visitor::NodeHandle, VisitError> read_node(TextInput& in, Visitor::NodePool& pool, size_t depth) {
  // Each level of nesting is a level of recursion, so this bounds the stack that an input can use.
  // The root is at depth 0.
  if (depth > MAX_VISITOR_DEPTH)
    return Err{VisitError::user("regions nested deeper than the reader allows")};
  VisitorNode node;
  node.name = TESMO_TRY(read_token(in, '['));
  for (;;) {
    uint8_t c = TESMO_TRY(in.peek_non_blank());
    if (c == ']') {
      in.consume();
      break;
    }
    node.fields.push_back(TESMO_TRY(read_field(in)));
  }
  TESMO_TRY_VOID(in.skip_past('{'));
  for (;;) {
    uint8_t c = TESMO_TRY(in.peek_non_blank());
    if (c == '}') {
      in.consume();
      break;
    }
    // Children enter the pool before their parent does, so their parent link cannot be set yet.
    node.children.push_back(TESMO_TRY(read_node(in, pool, depth + 1)));
  }
  // The handles are copied out first because spawn takes the node by move; the parent's own handle
  // exists only after that, and the children are then linked to it.
  std::vector<Visitor::NodeHandle> children = node.children;
  Visitor::NodeHandle handle = pool.spawn(std::move(node));
  for (auto child : children) pool.borrow_mut(child).parent = handle;
  return handle;
}

}  // namespace

Result<Visitor, VisitError> load_ascii_from_reader(std::span<const uint8_t> bytes) {
  TextInput in(bytes);
  char magic[4];
  // An input shorter than four bytes fails here with the end-of-input error, not as an unsupported
  // format.
  for (char& c : magic) c = static_cast<char>(TESMO_TRY(in.take()));
  if (std::memcmp(magic, "TTAX", 4) != 0) return Err{VisitError::not_supported_format()};
  TESMO_TRY_VOID(in.skip_past(':'));
  uint32_t version = TESMO_TRY(parse_int<uint32_t>(TESMO_TRY(read_token(in, ';'))));
  Visitor::NodePool pool;
  // Reading stops at the root's closing brace; bytes after it are not looked at.
  Visitor::NodeHandle root = TESMO_TRY(read_node(in, pool, 0));
  return Visitor::for_reading(std::move(pool), root, version);
}

}  // namespace tesmo
