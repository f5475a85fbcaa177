/*
 * Implements the parts of FieldKind that deal with payloads outside the value, with comparison and
 * with debug text. A payload is in one of three states: its bytes in `small_`, a heap list behind
 * `held_`, or a text in an arena whose address and length sit in `small_`. `small_` and `held_`
 * share storage, so a change of state goes through `hold_bytes()` or `drop_bytes()` before either
 * is written. Printing starts at `debug_text()`, which treats kinds with a form of their own first
 * and prints the rest by the table's element type and count.
 */
#include "core/visitor/field_kind.hpp"

#include "core/reflect/debug.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/fatal.hpp"
#include "core/float_text.hpp"

namespace tesmo {

namespace {

template <class T>
void append_components(std::string& out, const uint8_t* data, size_t count, bool single) {
  for (size_t i = 0; i < count; ++i) {
    T v;
    // Copied out instead of read through a cast pointer, since `data` is plain bytes with no
    // promised alignment for T.
    std::memcpy(&v, data + i * sizeof(T), sizeof(T));
    if (i) out += ", ";
    if constexpr (std::is_floating_point_v<T>)
      out += float_debug_text(v, single);
    else
      out += fmt::to_string(+v);
  }
}

// Turns the run-time element type into a typed loop. F32 alone asks for single-precision text.
// Truth values, UUIDs, blobs, texts and pod arrays stop the program here, so `debug_text()` has to
// deal with them beforehand.
void append_elems(std::string& out, FieldElem elem, const uint8_t* data, size_t count) {
  switch (elem) {
    case FieldElem::U8: return append_components<uint8_t>(out, data, count, false);
    case FieldElem::I8: return append_components<int8_t>(out, data, count, false);
    case FieldElem::U16: return append_components<uint16_t>(out, data, count, false);
    case FieldElem::I16: return append_components<int16_t>(out, data, count, false);
    case FieldElem::U32: return append_components<uint32_t>(out, data, count, false);
    case FieldElem::I32: return append_components<int32_t>(out, data, count, false);
    case FieldElem::U64: return append_components<uint64_t>(out, data, count, false);
    case FieldElem::I64: return append_components<int64_t>(out, data, count, false);
    case FieldElem::F32: return append_components<float>(out, data, count, true);
    case FieldElem::F64: return append_components<double>(out, data, count, false);
    default: fatal("field kind without numeric elements");
  }
}

}  // namespace

const FieldKindInfo* field_kind_by_text_tag(std::string_view tag) {
  for (const auto& info : FIELD_KIND_INFO)
    if (info.text_tag == tag) return &info;
  return nullptr;
}

std::string_view pod_elem_name(uint8_t type_id) {
  // Indexed by the type code itself, so the order must match PodElem.
  static constexpr std::string_view NAMES[] = {"u8",  "i8",  "u16", "i16", "u32",
                                               "i32", "u64", "i64", "f32", "f64"};
  return type_id < std::size(NAMES) ? NAMES[type_id] : "Invalid Type";
}

const std::vector<uint8_t>& FieldKind::no_bytes() {
  static const std::vector<uint8_t> none;
  return none;
}

// For a blob, text or pod array this makes the list live first, which also moves an arena text
// into a list of its own. A wide numeric kind hands out its real payload, whose length must stay
// `inline_size()` because readers of `inline_data()` count on it.
std::vector<uint8_t>& FieldKind::bytes() {
  switch (info().elem) {
    case FieldElem::Blob:
    case FieldElem::Text:
    case FieldElem::Pod: hold_bytes(); return *held_;
    default:
      if (holding_) return *held_;
      // A numeric kind's payload is in small_: a scratch list, emptied on every call, stands in.
      static thread_local std::vector<uint8_t> scratch;
      // The list is shared by all values on the thread, so a reference from an earlier call sees
      // its content vanish here.
      scratch.clear();
      return scratch;
  }
}

void FieldKind::set_large(const void* bytes, size_t size) {
  // `inline_size()` goes by `tag_`, so the caller must have set the new tag already.
  if (size != inline_size()) fatal("field payload of the wrong size");
  // Must come before `large_` is set: `large_` without `holding_` means an arena text, and
  // `hold_bytes()` would then take the bytes of `small_` for an address and a length.
  hold_bytes();
  large_ = true;
  auto p = static_cast<const uint8_t*>(bytes);
  held_->assign(p, p + size);
}

FieldKind FieldKind::blob(std::vector<uint8_t> bytes) {
  FieldKind kind;
  kind.tag_ = FieldTag::BinaryBlob;
  kind.hold_bytes();
  *kind.held_ = std::move(bytes);
  return kind;
}

FieldKind FieldKind::string(std::string_view text) {
  FieldKind kind;
  kind.tag_ = FieldTag::String;
  kind.hold_bytes();
  kind.held_->assign(text.begin(), text.end());
  return kind;
}

void FieldKind::assign_text(std::string_view text, RegionArena& arena) {
  // Frees a held list before its pointer is overwritten below. `text` must therefore not view this
  // value's own list.
  drop_bytes();
  tag_ = FieldTag::String;
  pod_type_id_ = 0;
  pod_element_size_ = 0;
  const char* data = nullptr;
  if (!text.empty()) {
    auto* copy = static_cast<char*>(arena.allocate(text.size(), 1));
    // Most texts are a few bytes.
    if (text.size() > 16)
      std::memcpy(copy, text.data(), text.size());
    else
      copy_few_bytes(copy, text.data(), text.size());
    data = copy;
  }
  size_t size = text.size();
  // An empty text stores a null address and length 0, and takes nothing from the arena.
  std::memcpy(small_, &data, sizeof data);
  std::memcpy(small_ + sizeof data, &size, sizeof size);
  large_ = true;
}

FieldKind FieldKind::pod_array(PodArray array) {
  FieldKind kind;
  kind.tag_ = FieldTag::PodArray;
  kind.pod_type_id_ = array.type_id;
  kind.pod_element_size_ = array.element_size;
  kind.hold_bytes();
  *kind.held_ = std::move(array.bytes);
  return kind;
}

namespace {
// Scales the N components at `data` to length 1.
template <size_t N>
void normalise_components(uint8_t* data) {
  float c[N];
  std::memcpy(c, data, sizeof c);
  float sum = 0.0f;
  for (size_t i = 0; i < N; ++i) sum += c[i] * c[i];
  // Most rotations are stored of length 1 already (as written after a load, or the identity):
  // dividing by a length of exactly 1 would change no bit.
  if (sum == 1.0f) return;
  // Components 3 and 4 give a sum of 25 and a length of 5, and become 0.6 and 0.8.
  float length = std::sqrt(sum);
  for (size_t i = 0; i < N; ++i) c[i] /= length;
  std::memcpy(data, c, sizeof c);
}
}  // namespace

// `normalise_rotation()` fixes the component counts as template arguments; this ties them to the
// table, so a changed count there fails to compile instead of scaling the wrong number of floats.
static_assert(field_kind_info(FieldTag::UnitQuaternion).count == 4 && field_kind_info(FieldTag::UnitComplex).count == 2);

void FieldKind::normalise_rotation() {
  if (tag_ == FieldTag::UnitQuaternion) normalise_components<4>(inline_data());
  if (tag_ == FieldTag::UnitComplex) normalise_components<2>(inline_data());
}

bool FieldKind::operator==(const FieldKind& other) const {
  if (tag_ != other.tag_) return false;
  // Equal tags mean equal payload sizes, which the `memcmp` below relies on. Bitwise comparison
  // also makes 0.0 and -0.0 differ.
  switch (info().elem) {
    case FieldElem::Blob: return bytes() == other.bytes();
    // Compared as views, because `bytes()` would give each arena text a heap list.
    case FieldElem::Text: return text() == other.text();
    case FieldElem::Pod:
      return pod_type_id_ == other.pod_type_id_ && pod_element_size_ == other.pod_element_size_ &&
             bytes() == other.bytes();
    default: return std::memcmp(inline_data(), other.inline_data(), inline_size()) == 0;
  }
}

std::string float_debug_text(double value, bool single) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The thresholds are compared in the value's own precision: 0.0001 in single precision lies
  // just below the double 1e-4 but is not below the single-precision 1e-4.
  double magnitude = std::fabs(value);
  // The `magnitude > 0` tests keep zero in positional form.
  bool exponent = single ? (static_cast<float>(magnitude) >= 1e16f ||
                            (magnitude > 0 && static_cast<float>(magnitude) < 1e-4f))
                         : (magnitude >= 1e16 || (magnitude > 0 && magnitude < 1e-4));
  if (exponent) {
    // Narrowing back to float gives the shortest digits for that precision: 0.1f prints as 0.1,
    // not with the extra digits of its double value.
    ShortestDecimal d = single ? shortest_decimal(static_cast<float>(value)) : shortest_decimal(value);
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    // One digit stands before the point, hence the minus one: digits "15" with `point` -4 give
    // 1.5e-5.
    out += fmt::format("e{}", d.point - 1);
    return out;
  }
  return single ? positional_text(static_cast<float>(value), WholeForm::WithPoint)
                : positional_text(value, WholeForm::WithPoint);
}

std::string FieldKind::debug_text() const {
  const auto& i = info();
  std::string out(i.name);
  auto bytes_list = [&](const std::vector<uint8_t>& bytes) {
    out += '[';
    append_components<uint8_t>(out, bytes.data(), bytes.size(), false);
    out += ']';
  };
  switch (tag_) {
    case FieldTag::Bool: out += inline_data()[0] ? "(true)" : "(false)"; return out;
    case FieldTag::BinaryBlob:
      out += '(';
      bytes_list(bytes());
      out += ')';
      return out;
    case FieldTag::String: return out + "(" + quoted_debug_text(text()) + ")";
    case FieldTag::Uuid: {
      Uuid u;
      std::memcpy(u.bytes.data(), inline_data(), 16);
      return out + "(" + u.to_string() + ")";
    }
    case FieldTag::PodArray:
      out += fmt::format(" {{ type_id: {}, element_size: {}, bytes: ", pod_type_id_, pod_element_size_);
      bytes_list(bytes());
      out += " }";
      return out;
    case FieldTag::UnitComplex:
      return out + "(Complex { re: " + float_debug_text(as_scalar<float>(), true) +
             ", im: " + float_debug_text(as_scalar<std::array<float, 2>>()[1], true) + " })";
    case FieldTag::UnitQuaternion:
      out += "([";
      append_elems(out, FieldElem::F32, inline_data(), 4);
      out += "])";
      return out;
    default: break;
  }
  // A single component goes in bare parentheses, as in U8(7).
  if (i.count == 1) {
    out += '(';
    append_elems(out, i.elem, inline_data(), 1);
    out += ')';
    return out;
  }
  // Vectors are one column, matrices their columns in order.
  size_t rows = i.count, columns = 1;
  // Chosen by tag, not by count, since Matrix2 and Vector4F32 both have four components.
  if (tag_ == FieldTag::Matrix2) rows = columns = 2;
  if (tag_ == FieldTag::Matrix3) rows = columns = 3;
  if (tag_ == FieldTag::Matrix4) rows = columns = 4;
  size_t elem_size = field_elem_size(i.elem);
  out += "([";
  for (size_t c = 0; c < columns; ++c) {
    if (c) out += ", ";
    out += '[';
    // A column starts after `c` full columns of `rows` elements: in a Matrix3 column 1 begins at
    // byte 1 * 3 * 4 = 12. A vector has one column and so keeps the double brackets, as in
    // Vector2U8([[1, 2]]).
    append_elems(out, i.elem, inline_data() + c * rows * elem_size, rows);
    out += ']';
  }
  out += "])";
  return out;
}

}  // namespace tesmo
