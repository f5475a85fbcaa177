// The text form: "TTAX:<version>;", then one line per region, tab-indented by depth, each field
// written as Name<tag:value>.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <type_traits>

#include "core/base64.hpp"
#include "core/float_text.hpp"
#include "core/save_file.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

namespace {

// The whole text is written through pointers into one buffer: each piece asks for the room it
// can take at most, once, and numbers are formatted straight into it. Appending to a string
// piece by piece (and making a string per number) cost as much as the formatting itself.
class TextBuffer {
 public:
  explicit TextBuffer(size_t expected) : text_(std::max<size_t>(expected, 256), '\0') {}

  // Room for at least `size` characters after what is written so far.
  char* room(size_t size) {
    if (text_.size() - length_ < size) [[unlikely]]
      text_.resize(std::max(text_.size() * 2, length_ + size));
    return text_.data() + length_;
  }
  // Marks everything before `end` (a pointer into the last room) as written.
  void commit(const char* end) { length_ = static_cast<size_t>(end - text_.data()); }

  std::string take() && {
    text_.resize(length_);
    return std::move(text_);
  }

 private:
  std::string text_;
  size_t length_ = 0;
};

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_tabs(char* out, size_t depth) {
  std::memset(out, '\t', depth);
  return out + depth;
}

// The widest integer text: "-9223372036854775808".
constexpr size_t MAX_INTEGER_TEXT = 20;

template <class T>
size_t max_number_text() {
  return std::is_floating_point_v<T> ? MAX_POSITIONAL_TEXT : MAX_INTEGER_TEXT;
}

template <class T>
char* put_number(char* out, const uint8_t* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  if constexpr (std::is_floating_point_v<T>)
    return write_positional_text(out, v);
  else
    return std::to_chars(out, out + MAX_INTEGER_TEXT, v).ptr;
}

// The components of a numeric field, "; " between them.
template <class T>
void put_numbers(TextBuffer& buffer, const uint8_t* data, size_t count) {
  char* out = buffer.room(count * (max_number_text<T>() + 2));
  for (size_t i = 0; i < count; ++i) {
    if (i) out = put(out, "; ");
    out = put_number<T>(out, data + i * sizeof(T));
  }
  buffer.commit(out);
}

void put_elems(TextBuffer& buffer, FieldElem elem, const uint8_t* data, size_t count) {
  switch (elem) {
    case FieldElem::U8: return put_numbers<uint8_t>(buffer, data, count);
    case FieldElem::I8: return put_numbers<int8_t>(buffer, data, count);
    case FieldElem::U16: return put_numbers<uint16_t>(buffer, data, count);
    case FieldElem::I16: return put_numbers<int16_t>(buffer, data, count);
    case FieldElem::U32: return put_numbers<uint32_t>(buffer, data, count);
    case FieldElem::I32: return put_numbers<int32_t>(buffer, data, count);
    case FieldElem::U64: return put_numbers<uint64_t>(buffer, data, count);
    case FieldElem::I64: return put_numbers<int64_t>(buffer, data, count);
    case FieldElem::F32: return put_numbers<float>(buffer, data, count);
    case FieldElem::F64: return put_numbers<double>(buffer, data, count);
    default: return;
  }
}

void write_field(const VisitorField& field, TextBuffer& buffer) {
  const FieldKind& value = field.value;
  const FieldKindInfo& info = value.info();
  char* out = buffer.room(field.name.size() + info.text_tag.size() + 2);
  out = put(out, field.name);
  *out++ = '<';
  out = put(out, info.text_tag);
  *out++ = ':';
  buffer.commit(out);
  switch (info.elem) {
    case FieldElem::Bool:
      out = put(buffer.room(6), value.inline_data()[0] ? "true" : "false");
      break;
    case FieldElem::Uuid: {
      Uuid u;
      std::memcpy(u.bytes.data(), value.inline_data(), 16);
      char text[36];
      u.write_to(text);
      out = put(buffer.room(37), {text, 36});
      break;
    }
    case FieldElem::Blob:
      out = base64_encode_to(value.bytes(), buffer.room(base64_encoded_size(value.bytes().size()) + 1));
      break;
    case FieldElem::Pod:
      out = buffer.room(MAX_INTEGER_TEXT * 2 + 5 + base64_encoded_size(value.bytes().size()));
      out = std::to_chars(out, out + MAX_INTEGER_TEXT, value.pod_type_id()).ptr;
      out = put(out, "; ");
      out = std::to_chars(out, out + MAX_INTEGER_TEXT, value.pod_element_size()).ptr;
      out = put(out, "; ");
      out = base64_encode_to(value.bytes(), out);
      break;
    case FieldElem::Text: {
      std::string_view text = value.text();
      out = buffer.room(text.size() * 2 + 3);
      *out++ = '"';
      for (char c : text) {
        // A backslash is escaped too, so a text ending in one cannot swallow its closing quote.
        if (c == '\n') {
          *out++ = '\\';
          *out++ = 'n';
        } else if (c == '"' || c == '\\') {
          *out++ = '\\';
          *out++ = c;
        } else {
          *out++ = c;
        }
      }
      *out++ = '"';
      break;
    }
    default:
      put_elems(buffer, info.elem, value.inline_data(), info.count);
      out = buffer.room(1);
  }
  *out++ = '>';
  buffer.commit(out);
}

void write_node(const Visitor& visitor, const VisitorNode& node, size_t depth, TextBuffer& buffer) {
  char* out = buffer.room(depth + node.name.size() + 1);
  out = put_tabs(out, depth);
  out = put(out, node.name);
  *out++ = '[';
  buffer.commit(out);
  for (const auto& field : node.fields) write_field(field, buffer);
  if (node.children.empty()) {
    buffer.commit(put(buffer.room(4), "]{}\n"));
    return;
  }
  out = buffer.room(depth + 4);
  out = put(out, "]\n");
  out = put_tabs(out, depth);
  buffer.commit(put(out, "{\n"));
  for (auto child : node.children) write_node(visitor, visitor.node(child), depth + 1, buffer);
  out = buffer.room(depth + 2);
  out = put_tabs(out, depth);
  buffer.commit(put(out, "}\n"));
}

// A first guess at the text's size, so a large tree is rarely copied while it is written.
size_t expected_size(const Visitor& visitor) {
  size_t size = 0;
  for (auto [handle, node] : visitor.nodes().iter()) size += node.name.size() + 8 + node.fields.size() * 24;
  return size;
}

}  // namespace

std::string save_ascii_to_string(const Visitor& visitor) {
  TextBuffer buffer(expected_size(visitor));
  char* out = put(buffer.room(5 + MAX_INTEGER_TEXT + 2), "TTAX:");
  out = std::to_chars(out, out + MAX_INTEGER_TEXT, visitor.version()).ptr;
  buffer.commit(put(out, ";\n"));
  write_node(visitor, visitor.node(visitor.root_handle()), 0, buffer);
  return std::move(buffer).take();
}

std::string node_to_ascii_string(const Visitor& visitor) {
  TextBuffer buffer(0);
  write_node(visitor, visitor.current_node(), 0, buffer);
  buffer.commit(put(buffer.room(1), "\n"));
  return std::move(buffer).take();
}

VisitResult save_text_to_file(const Visitor& visitor, const std::filesystem::path& path) {
  std::string text = save_ascii_to_string(visitor);
  return save_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}).map_err(VisitError::io);
}

}  // namespace tesmo
