#include "core/visitor/visit.hpp"

#include <bit>
#include <charconv>

#include <fmt/format.h>

#include "core/reflect/type_path.hpp"
#include "core/variable.hpp"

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
void fill_field_layout(const FieldKeySource* sources, size_t count, std::string* keys, VisitorName* names,
                       bool& distinct, VisitorName* in_place_names, FieldTag* in_place_tags, size_t& in_place_count) {
  for (size_t i = 0; i < count; ++i)
    keys[i] = sources[i].key.empty() ? camel_case_key(sources[i].name) : std::string(sources[i].key);
  for (size_t i = 0; i < count; ++i) {
    names[i] = lasting_visitor_name(keys[i]);
    for (size_t j = 0; j < i; ++j)
      if (keys[j] == keys[i]) distinct = false;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!sources[i].in_place) continue;
    in_place_names[in_place_count] = VisitorName::sharing(names[i]);
    in_place_tags[in_place_count] = sources[i].tag;
    ++in_place_count;
  }
}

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
// Calls `f` with the payload size as a constant for the common sizes, so that the moves it makes
// are of constant size rather than library calls; with the size as a number for the others.
template <class F>
decltype(auto) with_payload_size(size_t size, F&& f) {
  switch (size) {
    case 1: return f(std::integral_constant<size_t, 1>());
    case 2: return f(std::integral_constant<size_t, 2>());
    case 4: return f(std::integral_constant<size_t, 4>());
    case 8: return f(std::integral_constant<size_t, 8>());
    case 12: return f(std::integral_constant<size_t, 12>());
    case 16: return f(std::integral_constant<size_t, 16>());
    default: return f(size);
  }
}
}  // namespace

VisitResult Visitor::add_number_list(std::string_view name, FieldTag tag, const void* items, size_t size,
                                     size_t count) {
  auto region = TESMO_TRY(enter_region(name));
  VisitorNode* node = current_node_;
  // Every field is put in here, through the visitor's own calls.
  node->fields.reserve(count + 1, *arena_);
  level_->added_fields += static_cast<uint32_t>(count + 1);
  // Looked up once: each lookup of a kept name passes a guard of its own.
  struct ListNames {
    const VisitorName* length;
    const VisitorName* items;
  };
  static const ListNames names{&visit_detail::lasting_length_name(), visit_detail::lasting_item_names()};
  ArenaList<VisitorField>& fields = node->fields;
  // The fields with kept names are made in the list's room and counted in at once; any others
  // are appended with names made here.
  VisitorField* out = fields.spare();
  const auto length = static_cast<uint32_t>(count);
  ::new (static_cast<void*>(out)) VisitorField(VisitorName::sharing(*names.length));
  out->value.assign_small(FieldTag::U32, reinterpret_cast<const uint8_t*>(&length), sizeof length);
  ++out;
  const auto* from = static_cast<const uint8_t*>(items);
  const size_t kept = std::min(count, visit_detail::LASTING_ITEM_NAMES);
  // A payload of a constant size is read into two words, zero past it, and the field made from
  // them whole.
  const VisitorName* const item_names = names.items;
  with_payload_size(size, [&](auto n) {
    for (size_t i = 0; i < kept; ++i) {
      if constexpr (std::is_integral_v<decltype(n)>) {
        ::new (static_cast<void*>(out + i)) VisitorField(VisitorName::sharing(item_names[i]));
        out[i].value.assign_small(tag, from + i * n, n);
      } else {
        uint64_t words[2] = {0, 0};
        std::memcpy(words, from + i * n, n);
        ::new (static_cast<void*>(out + i)) VisitorField(VisitorName::sharing(item_names[i]), tag, words[0], words[1]);
      }
    }
  });
  fields.made(kept + 1);
  for (size_t i = kept; i < count; ++i)
    fields.emplace_back_in(*arena_, make_name(ItemName(i))).value.assign_small(tag, from + i * size, size);
  // "Length" and its number, and each item's record: "Item", its digits (one each, one more
  // each from 10 on, from 100 on, ...), its kind and its payload.
  size_t digits = count;
  for (size_t from_ten = 10; from_ten < count; from_ten *= 10) digits += count - from_ten;
  binary_size_ += 15 + count * (9 + size) + digits;
  return {};
}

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
    with_payload_size(size, [&](auto n) { std::memcpy(out, field.value.inline_data(), n); });
  return true;
}

namespace {
// Whether the current region has a child of that name, as has_region; a region of a few children
// (a record's, most often one or none) is scanned as it stands, with no look-up state.
[[gnu::always_inline]] inline bool holds_region(const Visitor& visitor, const VisitorNode& node, std::string_view name) {
  constexpr size_t SCANNED = 4;
  if (node.children.size() > SCANNED) return visitor.has_region(name);
  for (Visitor::NodeHandle child : node.children)
    if (visitor_name_equals(visitor.node(child).name, name)) return true;
  return false;
}
}  // namespace

bool read_text_in_place(const Visitor& visitor, size_t position, std::string_view name, std::string& out) {
  const VisitorNode& node = visitor.current_node();
  if (position >= node.fields.size()) return false;
  const VisitorField& field = node.fields[position];
  if (field.value.tag() != FieldTag::String || !visitor_name_equals(field.name, name) ||
      (!node.children.empty() && holds_region(visitor, node, name)))
    return false;
  // As take_in_place: emptied and appended to, not assigned.
  const std::string_view text = field.value.text();
  out.clear();
  out.append(text.data(), text.size());
  return true;
}

namespace {
// fields_in_place for a region whose shape has no answer yet, or whose texts may be stood for by
// regions of a few children or more. Out of line, so that the common path needs no frame.
[[gnu::noinline]] bool fields_in_place_checked(const Visitor& visitor, const VisitorName* names, const FieldTag* tags,
                                               size_t count, uint64_t texts, Visitor::RegionShape shape, bool known) {
  const VisitorNode& node = visitor.current_node();
  if (known) {
    for (; texts; texts &= texts - 1)
      if (holds_region(visitor, node, names[std::countr_zero(texts)])) return false;
    for (size_t i = 64; i < count; ++i)
      if (tags[i] == FieldTag::String && holds_region(visitor, node, names[i])) return false;
    return true;
  }
  for (size_t i = 0; i < count; ++i) {
    const VisitorField& field = node.fields[i];
    if (field.value.tag() != tags[i] || !visitor.is_kept_name(field.name, names[i])) return false;
    if (tags[i] == FieldTag::String && !node.children.empty() && holds_region(visitor, node, names[i])) return false;
  }
  if (count <= shape.fields && count > 0) visitor.note_shape_answer(shape.number, names, static_cast<uint32_t>(count));
  return true;
}
}  // namespace

bool fields_in_place(const Visitor& visitor, const VisitorName* names, const FieldTag* tags, size_t count,
                     uint64_t texts) {
  const VisitorNode& node = visitor.current_node();
  if (node.fields.size() < count) return false;
  // The records of one type stored alike are regions of one shape: their names and kinds are
  // compared for the first of them only, and only whether a text is stood for by a region is
  // asked of each. A record's region mostly holds one child or none, and one text: that is
  // asked here.
  const Visitor::RegionShape shape = visitor.current_shape();
  const bool known = count <= shape.fields && visitor.shape_answer(shape.number, names) >= count;
  if (known) {
    if (node.children.empty()) return true;
    if (node.children.size() == 1 && count <= 64 && (texts & (texts - 1)) == 0)
      return !texts || !visitor_name_equals(visitor.node(node.children[0]).name, names[std::countr_zero(texts)]);
  }
  return fields_in_place_checked(visitor, names, tags, count, texts, shape, known);
}

namespace {
// read_number_list_in_place with every check made: the length's name, and the items' names and
// kinds unless the region's shape has an answer for them. Out of line, so that reading a list
// of a shape answered before needs no frame.
[[gnu::noinline]] NumberListRead read_number_list_checked(const Visitor& visitor, FieldTag tag) {
  NumberListRead read;
  const VisitorNode& node = visitor.current_node();
  if (node.fields.empty()) return read;
  const VisitorField& length = node.fields[0];
  // Kept here too, so that each list read takes its length's name with no call.
  static const VisitorName& length_name = lasting_length_name();
  if (length.value.tag() != FieldTag::U32 || !visitor.is_kept_name(length.name, length_name)) return read;
  std::memcpy(&read.length, length.value.small_data(), sizeof read.length);
  read.length_read = true;
  read.bound = node.fields.size() + node.children.size();
  const size_t count = std::min<size_t>({read.length, read.bound, node.fields.size() - 1});
  const VisitorField* const fields = node.fields.data() + 1;
  read.items = fields;
  // The lists of one length stored alike are regions of one shape: their items' names and kinds
  // are compared for the first of them only. The question is the kind asked for.
  const Visitor::RegionShape shape = visitor.current_shape();
  const void* const question = &field_kind_info(tag);
  if (count < shape.fields && visitor.shape_answer(shape.number, question) >= count) {
    read.taken = count;
    return read;
  }
  static const VisitorName* const lasting = lasting_item_names();
  size_t i = 0;
  for (; i < count; ++i) {
    const VisitorField& field = fields[i];
    if (field.value.tag() != tag) break;
    const bool named = i < LASTING_ITEM_NAMES ? visitor.is_item_name(field.name, i, lasting[i])
                                              : visitor_name_equals(field.name, ItemName(i));
    if (!named) break;
  }
  read.taken = i;
  if (i == count && count > 0 && count < shape.fields)
    visitor.note_shape_answer(shape.number, question, static_cast<uint32_t>(count));
  return read;
}
}  // namespace

NumberListRead read_number_list_in_place(const Visitor& visitor, FieldTag tag) {
  // A shape answered for this kind was answered for a region whose first field is its length,
  // "Length" of kind U32, and the regions of a shape bear the same first names and kinds: the
  // length is then read with no check of its name.
  const Visitor::RegionShape shape = visitor.current_shape();
  const void* const question = &field_kind_info(tag);
  const uint32_t answer = shape.fields > 1 ? visitor.shape_answer(shape.number, question) : 0;
  if (answer == 0) return read_number_list_checked(visitor, tag);
  const VisitorNode& node = visitor.current_node();
  NumberListRead read;
  std::memcpy(&read.length, node.fields[0].value.small_data(), sizeof read.length);
  read.length_read = true;
  read.bound = node.fields.size() + node.children.size();
  const size_t count = std::min<size_t>({read.length, read.bound, node.fields.size() - 1});
  if (count >= shape.fields || answer < count) return read_number_list_checked(visitor, tag);
  read.items = node.fields.data() + 1;
  read.taken = count;
  return read;
}

VisitResult visit_map_entry(Visitor& visitor, size_t index, ErasedMemberVisit visit_key, void* key,
                            ErasedMemberVisit visit_value, void* value) {
  auto item = TESMO_TRY(visitor.enter_region(ItemName(index)));
  TESMO_TRY_VOID(visit_key(key, "Key", visitor));
  return visit_value(value, "Value", visitor);
}

bool read_variable_by_name(Visitor& visitor, void* value, ErasedMemberVisit visit_value, VariableFlags& flags) {
  const VisitorField* stored = std::as_const(visitor).current_node().find_field("Flags");
  if (!stored || stored->value.tag() != FieldTag::U8) return false;
  const auto read_flags = static_cast<VariableFlags>(stored->value.as_scalar<uint8_t>());
  (void)visit_value(value, "Value", visitor);  // a bad value keeps its default
  flags = read_flags;
  return true;
}

VisitResult read_variable_plain(Visitor& visitor, std::string_view name, void* value, ErasedMemberVisit visit_value,
                                VariableFlags& flags) {
  bool plain = visit_value(value, name, visitor).is_ok();
  flags = flags | VariableFlags::MODIFIED;
  if (plain) return {};
  auto region = visitor.enter_region(name);
  if (region.is_err()) {
    flags = flags & ~VariableFlags::MODIFIED;
    return {};
  }
  (void)visit_value(value, "Value", visitor);  // a bad value keeps its default
  uint8_t stored = 0;
  TESMO_TRY_VOID(visit(stored, "Flags", visitor));
  flags = static_cast<VariableFlags>(stored);
  return {};
}

bool visit_member(ErasedMemberVisit visit, void* member, std::string_view key, Visitor& visitor, bool optional,
                  VisitResult& result) {
  VisitResult r = visit(member, key, visitor);
  if (r.is_err() && !optional) {
    result = std::move(r);
    return false;
  }
  return true;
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
