#include "core/visitor/visit.hpp"

#include <charconv>

#include <fmt/format.h>

#include "core/reflect/type_path.hpp"

namespace tesmo {

std::string camel_case_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  bool start = true;
  for (char c : name) {
    if (c == '_') {
      start = true;
      continue;
    }
    key += start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  return key;
}

std::string item_name(size_t index) {
  char buf[32] = {'I', 't', 'e', 'm'};
  char* end = std::to_chars(buf + 4, buf + sizeof buf, index).ptr;
  return std::string(buf, end);
}

namespace visit_detail {
const VisitorName& lasting_length_name() {
  static const VisitorName name = lasting_visitor_name("Length");
  return name;
}

const VisitorName* lasting_item_names() {
  static const auto names = [] {
    std::array<VisitorName, LASTING_ITEM_NAMES> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = lasting_visitor_name(ItemName(i));
    return out;
  }();
  return names.data();
}
}  // namespace visit_detail

namespace {
// A payload of one of the common sizes with a move of constant size rather than a library call.
void copy_payload(void* out, const uint8_t* payload, size_t size) {
  switch (size) {
    case 1: std::memcpy(out, payload, 1); break;
    case 2: std::memcpy(out, payload, 2); break;
    case 4: std::memcpy(out, payload, 4); break;
    case 8: std::memcpy(out, payload, 8); break;
    case 12: std::memcpy(out, payload, 12); break;
    case 16: std::memcpy(out, payload, 16); break;
    default: std::memcpy(out, payload, size);
  }
}
}  // namespace

namespace visit_detail {
bool read_inline_in_place(const Visitor& visitor, size_t position, std::string_view name, FieldTag tag, void* out,
                          size_t size) {
  const VisitorNode& node = visitor.current_node();
  if (position >= node.fields.size()) return false;
  const VisitorField& field = node.fields[position];
  if (field.value.tag() != tag || !visitor_name_equals(field.name, name)) return false;
  if (tag == FieldTag::Bool)
    *static_cast<bool*>(out) = field.value.inline_data()[0] != 0;
  else
    copy_payload(out, field.value.inline_data(), size);
  return true;
}

bool read_text_in_place(const Visitor& visitor, size_t position, std::string_view name, std::string& out) {
  const VisitorNode& node = visitor.current_node();
  if (position >= node.fields.size()) return false;
  const VisitorField& field = node.fields[position];
  if (field.value.tag() != FieldTag::String || !visitor_name_equals(field.name, name) ||
      (!node.children.empty() && visitor.has_region(name)))
    return false;
  out.assign(field.value.text());
  return true;
}

bool fields_in_place(const Visitor& visitor, const VisitorName* names, const FieldTag* tags, size_t count) {
  const VisitorNode& node = visitor.current_node();
  if (node.fields.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    const VisitorField& field = node.fields[i];
    if (field.value.tag() != tags[i] || !visitor_name_equals(field.name, names[i])) return false;
    if (tags[i] == FieldTag::String && !node.children.empty() && visitor.has_region(names[i])) return false;
  }
  return true;
}

size_t read_items_in_place(const Visitor& visitor, FieldTag tag, size_t size, void* out, size_t count) {
  const VisitorNode& node = visitor.current_node();
  count = std::min(count, node.fields.size() > 0 ? node.fields.size() - 1 : 0);
  const VisitorField* fields = node.fields.data() + 1;
  const VisitorName* lasting = lasting_item_names();
  auto* to = static_cast<uint8_t*>(out);
  // The payload of each item with a move of its constant size rather than a library call, for
  // the common sizes.
  auto take = [&](auto item_size) {
    const size_t n = item_size;
    for (size_t i = 0; i < count; ++i, to += n) {
      const VisitorField& field = fields[i];
      if (field.value.tag() != tag) return i;
      const bool named = i < LASTING_ITEM_NAMES ? visitor_name_equals(field.name, lasting[i])
                                                : visitor_name_equals(field.name, ItemName(i));
      if (!named) return i;
      std::memcpy(to, field.value.inline_data(), n);
    }
    return count;
  };
  switch (size) {
    case 1: return take(std::integral_constant<size_t, 1>());
    case 2: return take(std::integral_constant<size_t, 2>());
    case 4: return take(std::integral_constant<size_t, 4>());
    case 8: return take(std::integral_constant<size_t, 8>());
    case 12: return take(std::integral_constant<size_t, 12>());
    case 16: return take(std::integral_constant<size_t, 16>());
    default: return take(size);
  }
}
}  // namespace visit_detail

VisitError unknown_id_error(std::string_view type_path, uint32_t id) {
  return VisitError::user(fmt::format("Unknown ID for type `{}`: `{}`", short_type_name(type_path), id));
}

size_t stored_item_bound(const Visitor& visitor) {
  const VisitorNode& node = visitor.current_node();
  return node.fields.size() + node.children.size();
}

VisitResult check_free_stack(const std::vector<uint32_t>& free_stack, const std::vector<bool>& occupied) {
  std::vector<bool> seen(occupied.size());
  for (uint32_t index : free_stack) {
    if (index >= occupied.size())
      return Err{VisitError::user(fmt::format("free stack names record {} of {}", index, occupied.size()))};
    if (occupied[index])
      return Err{VisitError::user(fmt::format("free stack names occupied record {}", index))};
    if (seen[index]) return Err{VisitError::user(fmt::format("free stack names record {} twice", index))};
    seen[index] = true;
  }
  return {};
}

VisitResult visit(ErasedHandle& handle, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(handle.index, "Index", visitor));
  return visit(handle.generation, "Generation", visitor);
}

}  // namespace tesmo
