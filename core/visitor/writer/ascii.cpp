// The text form: "TTAX:<version>;", then one line per region, tab-indented by depth, each field
// written as Name<tag:value>.
#include <charconv>
#include <cstring>

#include "core/base64.hpp"
#include "core/float_text.hpp"
#include "core/save_file.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

namespace {

template <class T>
void append_number(std::string& out, const uint8_t* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  if constexpr (std::is_floating_point_v<T>) {
    out += positional_text(v);
  } else {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
  }
}

void append_elem(std::string& out, FieldElem elem, const uint8_t* data) {
  switch (elem) {
    case FieldElem::U8: return append_number<uint8_t>(out, data);
    case FieldElem::I8: return append_number<int8_t>(out, data);
    case FieldElem::U16: return append_number<uint16_t>(out, data);
    case FieldElem::I16: return append_number<int16_t>(out, data);
    case FieldElem::U32: return append_number<uint32_t>(out, data);
    case FieldElem::I32: return append_number<int32_t>(out, data);
    case FieldElem::U64: return append_number<uint64_t>(out, data);
    case FieldElem::I64: return append_number<int64_t>(out, data);
    case FieldElem::F32: return append_number<float>(out, data);
    case FieldElem::F64: return append_number<double>(out, data);
    default: return;
  }
}

void write_field(const VisitorField& field, std::string& out) {
  const FieldKind& value = field.value;
  const FieldKindInfo& info = value.info();
  out += field.name;
  out += '<';
  out += info.text_tag;
  out += ':';
  switch (info.elem) {
    case FieldElem::Bool: out += value.inline_data()[0] ? "true" : "false"; break;
    case FieldElem::Uuid: {
      Uuid u;
      std::memcpy(u.bytes.data(), value.inline_data(), 16);
      char text[36];
      u.write_to(text);
      out.append(text, 36);
      break;
    }
    case FieldElem::Blob: out += base64_encode(value.bytes()); break;
    case FieldElem::Pod:
      out += std::to_string(value.pod_type_id());
      out += "; ";
      out += std::to_string(value.pod_element_size());
      out += "; ";
      out += base64_encode(value.bytes());
      break;
    case FieldElem::Text:
      out += '"';
      for (char c : value.text()) {
        // A backslash is escaped too, so a text ending in one cannot swallow its closing quote.
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
      }
      out += '"';
      break;
    default: {
      size_t size = field_elem_size(info.elem);
      for (size_t i = 0; i < info.count; ++i) {
        if (i) out += "; ";
        append_elem(out, info.elem, value.inline_data() + i * size);
      }
    }
  }
  out += '>';
}

void write_node(const Visitor& visitor, const VisitorNode& node, size_t depth, std::string& out) {
  out.append(depth, '\t');
  out += node.name;
  out += '[';
  for (const auto& field : node.fields) write_field(field, out);
  if (node.children.empty()) {
    out += "]{}\n";
    return;
  }
  out += "]\n";
  out.append(depth, '\t');
  out += "{\n";
  for (auto child : node.children) write_node(visitor, visitor.node(child), depth + 1, out);
  out.append(depth, '\t');
  out += "}\n";
}

}  // namespace

std::string save_ascii_to_string(const Visitor& visitor) {
  std::string out = "TTAX:";
  out += std::to_string(visitor.version());
  out += ";\n";
  write_node(visitor, visitor.node(visitor.root_handle()), 0, out);
  return out;
}

std::string node_to_ascii_string(const Visitor& visitor) {
  std::string out;
  write_node(visitor, visitor.current_node(), 0, out);
  out += '\n';
  return out;
}

VisitResult save_text_to_file(const Visitor& visitor, const std::filesystem::path& path) {
  std::string text = save_ascii_to_string(visitor);
  return save_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}).map_err(VisitError::io);
}

}  // namespace tesmo
