/*
 * Checks the table of field kinds and the value type holding one field's payload, from single
 * lookups up to saving and loading a whole visitor. The table is tested first for unique ids and
 * tags, then against a hand-written list of the stored ones. Values are then copied, moved and
 * overwritten across inline, heap and arena payloads, and their debug texts are compared
 * literally. The last test builds a visitor from the table itself, saves it as text and as binary,
 * and compares what loads field by field.
 */
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/visitor/visitor.hpp"

namespace tesmo {
namespace {

// A set's insert reports false for a value it already holds, so two kinds sharing an id or a tag
// fail here under the later one's name. The lookups are compared by address: they must return the
// table's own entry, not an equal copy.
TEST(FieldKinds, TableIsConsistent) {
  std::set<int> ids;
  std::set<std::string_view> tags;
  for (const auto& info : FIELD_KIND_INFO) {
    EXPECT_TRUE(ids.insert(info.binary_id).second) << info.name;
    EXPECT_TRUE(tags.insert(info.text_tag).second) << info.name;
    EXPECT_EQ(field_kind_by_binary_id(info.binary_id), &info);
    EXPECT_EQ(field_kind_by_text_tag(info.text_tag), &info);
  }
  EXPECT_EQ(FIELD_KIND_COUNT, 50u);
  // The ids must fill 1 to 50 without a gap. The two values just outside, 0 and 51, must give null
  // rather than a neighbouring entry.
  EXPECT_EQ(ids, [] { std::set<int> all; for (int i = 1; i <= 50; ++i) all.insert(i); return all; }());
  EXPECT_EQ(field_kind_by_binary_id(0), nullptr);
  EXPECT_EQ(field_kind_by_binary_id(51), nullptr);
  // Binary ids do not follow the component count: the three-component F32 vector is 11, the
  // two-component one 17. An id therefore has to be looked up, not computed from another kind's.
  EXPECT_EQ(field_kind_info(FieldTag::Vector3F32).binary_id, 11);
  EXPECT_EQ(field_kind_info(FieldTag::Vector2F32).binary_id, 17);
  EXPECT_EQ(field_kind_info(FieldTag::Vector2I8).binary_id, 26);
  EXPECT_EQ(field_kind_info(FieldTag::Vector2U8).binary_id, 29);
  EXPECT_EQ(field_kind_info(FieldTag::U32).expected_text, "FieldKind::U32");
  // Pod element types have a numbering of their own: 9 is f64 here, while the field kind with
  // binary id 9 is F32. An unknown number gives a text, not a failure.
  EXPECT_EQ(pod_elem_name(9), "f64");
  EXPECT_EQ(pod_elem_name(12), "Invalid Type");
}

// Every kind's binary id and text tag, as the stored formats fix them.
TEST(FieldKinds, EveryIdAndTagIsTheStoredOne) {
  struct Row {
    std::string_view name;
    int binary_id;
    std::string_view text_tag;
  };
  // Written out by hand instead of being derived from FIELD_KIND_INFO: if two kinds swapped ids in
  // the table, the consistency test above would still pass, and only a separate list shows the
  // change. The order of the rows does not matter.
  const Row rows[] = {
      {"Bool", 15, "bool"},
      {"U8", 1, "u8"},
      {"I8", 2, "i8"},
      {"U16", 3, "u16"},
      {"I16", 4, "i16"},
      {"U32", 5, "u32"},
      {"I32", 6, "i32"},
      {"U64", 7, "u64"},
      {"I64", 8, "i64"},
      {"F32", 9, "f32"},
      {"F64", 10, "f64"},
      {"UnitQuaternion", 12, "quat"},
      {"Matrix4", 13, "mat4"},
      {"BinaryBlob", 14, "data"},
      {"Matrix3", 16, "mat3"},
      {"Uuid", 19, "uuid"},
      {"UnitComplex", 20, "complex"},
      {"PodArray", 21, "podarray"},
      {"Matrix2", 22, "mat2"},
      {"String", 50, "str"},
      {"Vector2F32", 17, "vec2f32"},
      {"Vector3F32", 11, "vec3f32"},
      {"Vector4F32", 18, "vec4f32"},
      {"Vector2F64", 23, "vec2f64"},
      {"Vector3F64", 24, "vec3f64"},
      {"Vector4F64", 25, "vec4f64"},
      {"Vector2U8", 29, "vec2u8"},
      {"Vector3U8", 30, "vec3u8"},
      {"Vector4U8", 31, "vec4u8"},
      {"Vector2I8", 26, "vec2i8"},
      {"Vector3I8", 27, "vec3i8"},
      {"Vector4I8", 28, "vec4i8"},
      {"Vector2U16", 35, "vec2u16"},
      {"Vector3U16", 36, "vec3u16"},
      {"Vector4U16", 37, "vec4u16"},
      {"Vector2I16", 32, "vec2i16"},
      {"Vector3I16", 33, "vec3i16"},
      {"Vector4I16", 34, "vec4i16"},
      {"Vector2U32", 41, "vec2u32"},
      {"Vector3U32", 42, "vec3u32"},
      {"Vector4U32", 43, "vec4u32"},
      {"Vector2I32", 38, "vec2i32"},
      {"Vector3I32", 39, "vec3i32"},
      {"Vector4I32", 40, "vec4i32"},
      {"Vector2U64", 47, "vec2u64"},
      {"Vector3U64", 48, "vec3u64"},
      {"Vector4U64", 49, "vec4u64"},
      {"Vector2I64", 44, "vec2i64"},
      {"Vector3I64", 45, "vec3i64"},
      {"Vector4I64", 46, "vec4i64"},
  };
  std::set<std::string_view> seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FieldKindInfo* by_id = field_kind_by_binary_id(row.binary_id);
    // Has to stop the test, since the pointer is dereferenced next.
    ASSERT_NE(by_id, nullptr);
    EXPECT_EQ(by_id->name, row.name);
    EXPECT_EQ(by_id->text_tag, row.text_tag);
    EXPECT_EQ(field_kind_by_text_tag(row.text_tag), by_id);
    seen.insert(row.name);
  }
  // Counts distinct names, so a kind added to the table without a row here fails, and so does a
  // row entered twice in place of another.
  EXPECT_EQ(seen.size(), FIELD_KIND_COUNT);
}

// A value keeps either a small payload or a byte list in one place: copies, moves and
// reassignment between the two must carry the payload and leave nothing behind.
TEST(FieldKinds, ValuesChangeBetweenSmallAndByteHeldPayloads) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = 0.5f * i;
  const FieldKind small = FieldKind::scalar(FieldTag::U32, uint32_t{77});
  const FieldKind large = FieldKind::from_inline(FieldTag::Matrix4, m, sizeof m);
  const FieldKind text = FieldKind::string("a text long enough to be on the heap for sure");
  // Declared before the value whose bytes it holds, so that it is destroyed after it.
  RegionArena arena;
  const FieldKind arena_text = [&] {  // as the texts of a visitor's fields
    FieldKind value;
    value.assign_text("a text whose bytes are in an arena", arena);
    return value;
  }();
  for (const FieldKind* original : {&small, &large, &text, &arena_text}) {
    FieldKind copy = *original;
    EXPECT_EQ(copy, *original) << original->debug_text();
    FieldKind moved = std::move(copy);
    EXPECT_EQ(moved, *original);
    // A value moved from is left whole: it takes a payload again and is dropped as any other.
    copy = *original;
    EXPECT_EQ(copy, *original);
    // Runs all 16 pairings of old and new payload, including a kind over itself. The target is set
    // back to the other value before the move, so that move assignment also replaces a foreign
    // payload and not one already equal.
    for (const FieldKind* other : {&small, &large, &text, &arena_text}) {
      FieldKind target = *other;
      target = *original;
      EXPECT_EQ(target, *original) << other->debug_text() << " <- " << original->debug_text();
      FieldKind source = *original;
      target = *other;
      target = std::move(source);
      EXPECT_EQ(target, *original);
    }
  }
  // A small payload written over a text drops the text.
  FieldKind reused = text;
  uint16_t v = 9;
  reused.assign_inline(FieldTag::U16, &v, 2);
  EXPECT_EQ(reused, FieldKind::scalar(FieldTag::U16, v));
  EXPECT_TRUE(reused.bytes().empty());
  // A numeric kind has no byte list; what is put into the one it hands out is not kept.
  FieldKind number = small;
  number.bytes().push_back(1);
  EXPECT_TRUE(number.bytes().empty());
  EXPECT_EQ(number.as_scalar<uint32_t>(), 77u);
  // A text's list is its own.
  FieldKind edited = text;
  edited.bytes().push_back('!');
  EXPECT_EQ(edited.text(), "a text long enough to be on the heap for sure!");
  EXPECT_EQ(text.text(), "a text long enough to be on the heap for sure");
  // A text in an arena equals the same text on the heap; a copy owns its bytes and outlives the
  // arena; asked for as a list, or edited, it is given a list of its own; a number written over
  // it drops it.
  for (std::string_view bytes : {std::string_view(), std::string_view("kept")}) {
    const FieldKind owned = FieldKind::string(bytes);
    // These live outside the inner block on purpose: they are compared after the arena is gone,
    // when a value still pointing into it would read freed memory.
    FieldKind copy, listed, edited_in_arena, numbered;
    {
      RegionArena scratch;
      for (FieldKind* value : {&listed, &edited_in_arena, &numbered}) value->assign_text(bytes, scratch);
      FieldKind in_arena;
      in_arena.assign_text(bytes, scratch);
      EXPECT_EQ(in_arena, owned);
      EXPECT_EQ(in_arena.debug_text(), owned.debug_text());
      copy = in_arena;
      // The cast selects the const overload of bytes(). Even this read-only request must leave the
      // value with its own list, as its text is read again after the arena's end.
      EXPECT_EQ(static_cast<const FieldKind&>(listed).bytes(), owned.bytes());
      edited_in_arena.bytes().push_back('!');
      numbered.assign_inline(FieldTag::U16, &v, 2);
    }
    EXPECT_EQ(copy, owned);
    EXPECT_EQ(listed.text(), bytes);
    EXPECT_EQ(edited_in_arena.text(), std::string(bytes) + "!");
    EXPECT_EQ(numbered, FieldKind::scalar(FieldTag::U16, v));
  }
}

// A text is copied into an arena in whole words where it can be: every length about the word
// sizes keeps its bytes, also with the texts made before it lying right in front of it.
TEST(FieldKinds, TextsInAnArenaKeepTheirBytesAtEveryLength) {
  // 40 characters, so the lengths run from 0 to 40 and pass 8, 16 and 32 with a length on either
  // side of each.
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz!?+-";
  RegionArena arena;
  std::vector<FieldKind> values(source.size() + 1);
  for (size_t n = 0; n < values.size(); ++n) values[n].assign_text(std::string_view(source).substr(0, n), arena);
  // Checked in a second loop, once all texts are made: a copy that wrote past its own end would
  // have damaged a neighbour by now, which a check straight after each assignment could miss.
  for (size_t n = 0; n < values.size(); ++n) {
    EXPECT_EQ(values[n].tag(), FieldTag::String);
    EXPECT_EQ(values[n].text(), source.substr(0, n)) << n;
  }
}

TEST(FieldKinds, DebugTexts) {
  auto f32 = [](float v) { return FieldKind::scalar(FieldTag::F32, v).debug_text(); };
  EXPECT_EQ(FieldKind::scalar(FieldTag::Bool, false).debug_text(), "Bool(false)");
  EXPECT_EQ(FieldKind::scalar(FieldTag::I64, int64_t{-3}).debug_text(), "I64(-3)");
  // A whole number keeps a ".0", and the exponent form is used for 1e16 and 1e-5 but not yet for
  // 0.0001. The digits are the shortest that identify the float: 1e16f really holds
  // 10000000272564224.
  EXPECT_EQ(f32(1.5f), "F32(1.5)");
  EXPECT_EQ(f32(1.0f), "F32(1.0)");
  EXPECT_EQ(f32(1e17f), "F32(1e17)");
  EXPECT_EQ(f32(1e16f), "F32(1e16)");
  EXPECT_EQ(f32(1e-5f), "F32(1e-5)");
  EXPECT_EQ(f32(0.0001f), "F32(0.0001)");
  EXPECT_EQ(f32(-INFINITY), "F32(-inf)");
  EXPECT_EQ(f32(NAN), "F32(NaN)");
  EXPECT_EQ(FieldKind::scalar(FieldTag::F64, 0.1).debug_text(), "F64(0.1)");
  EXPECT_EQ(FieldKind::blob({1, 2, 3}).debug_text(), "BinaryBlob([1, 2, 3])");
  EXPECT_EQ(FieldKind::blob({}).debug_text(), "BinaryBlob([])");
  EXPECT_EQ(FieldKind::string("abc").debug_text(), "String(\"abc\")");
  EXPECT_EQ(FieldKind::string("").debug_text(), "String(\"\")");
  // The four characters a, quote, backslash and newline come out with the last three escaped.
  EXPECT_EQ(FieldKind::string("a\"\\\n").debug_text(), "String(\"a\\\"\\\\\\n\")");
  EXPECT_EQ(FieldKind::pod_array({0, 1, {7, 8}}).debug_text(),
            "PodArray { type_id: 0, element_size: 1, bytes: [7, 8] }");
  float v3[3] = {1, 2, 3};
  // A vector prints with double brackets, like a matrix of a single column, whereas the quaternion
  // below has single ones.
  EXPECT_EQ(FieldKind::from_inline(FieldTag::Vector3F32, v3, 12).debug_text(), "Vector3F32([[1.0, 2.0, 3.0]])");
  float m2[4] = {1, 2, 3, 4};
  EXPECT_EQ(FieldKind::from_inline(FieldTag::Matrix2, m2, 16).debug_text(), "Matrix2([[1.0, 2.0], [3.0, 4.0]])");
  // 1, 2, 3, 4 is not of unit length and still prints unchanged: from_inline stores a rotation as
  // given, and normalising is a separate call.
  EXPECT_EQ(FieldKind::from_inline(FieldTag::UnitQuaternion, m2, 16).debug_text(),
            "UnitQuaternion([1.0, 2.0, 3.0, 4.0])");
  float c[2] = {1, 0};
  EXPECT_EQ(FieldKind::from_inline(FieldTag::UnitComplex, c, 8).debug_text(),
            "UnitComplex(Complex { re: 1.0, im: 0.0 })");
  // The first argument supplies the leading 16 hex digits of the text, the second the trailing 16.
  Uuid u = Uuid::from_u128(0x4b7d6e2a93c14f0eull, 0x8a5d2c6b9e1f7a30ull);
  EXPECT_EQ(FieldKind::from_inline(FieldTag::Uuid, u.bytes.data(), 16).debug_text(),
            "Uuid(4b7d6e2a-93c1-4f0e-8a5d-2c6b9e1f7a30)");
}

// One field of every kind, with awkward values, read back through both forms.
Visitor every_kind() {
  Visitor v;
  for (const auto& info : FIELD_KIND_INFO) {
    std::string name = std::string(info.name);
    FieldKind value;
    // Chosen by element type, not by tag, so scalars, vectors, matrices and rotations share the
    // default branch and a new kind of such elements is covered without a change here.
    switch (info.elem) {
      case FieldElem::Blob: value = FieldKind::blob({0, 255, 61}); break;
      // Holds a backslash followed by the letter n as well as a real newline, which must stay
      // distinct after reading. The final backslash stands directly before the closing quote of a
      // quoted form.
      case FieldElem::Text: value = FieldKind::string("q\"\\n\\\n\t<>;\\"); break;
      case FieldElem::Pod: value = FieldKind::pod_array({8, 4, {0, 0, 128, 63}}); break;
      case FieldElem::Bool: value = FieldKind::scalar(FieldTag::Bool, true); break;
      default: {
        uint8_t data[FieldKind::INLINE_BYTES];
        size_t size = field_elem_size(info.elem) * info.count;
        // The cast keeps the low eight bits: 128, 165, 202, 239, then 276 becomes 20. The first
        // byte alone makes an I8 of -128.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(0x80 + i * 37);
        if (info.elem == FieldElem::F32) {
          float f[16];
          // Gives 1/3, -1/4, 1/5, -1/6 and so on: most have no exact binary value, so the text
          // form must write enough digits to get the same bits back. A lone F32 takes the smallest
          // denormal instead.
          for (size_t i = 0; i < info.count; ++i) f[i] = (i % 2 ? -1.0f : 1.0f) / (3.0f + i);
          if (info.count == 1) f[0] = std::numeric_limits<float>::denorm_min();
          std::memcpy(data, f, size);
        }
        if (info.elem == FieldElem::F64) {
          double d[4];
          for (size_t i = 0; i < info.count; ++i) d[i] = (i % 2 ? -1e300 : 1.0) / 7;
          std::memcpy(data, d, size);
        }
        value = FieldKind::from_inline(info.tag, data, size);
        // Done before storing so that the expected value is already a unit rotation. The
        // quaternion 1/3, -1/4, 1/5, -1/6 has length of about 0.491, so its first component
        // becomes about 0.678; without this it would differ widely from what is loaded.
        value.normalise_rotation();  // what readers do to rotations
      }
    }
    EXPECT_TRUE(v.add_field(name, std::move(value)));
  }
  return v;
}

TEST(FieldKinds, EveryKindRoundTripsThroughBothForms) {
  Visitor written = every_kind();
  const auto& fields = written.current_node().fields;
  std::string text = save_ascii_to_string(written);
  std::vector<uint8_t> binary = save_binary_to_vec(written).value();
  // Both forms go through the same loader with no hint of which one it is given.
  for (auto bytes : {std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     std::span<const uint8_t>(binary)}) {
    auto read = load_from_bytes(bytes);
    ASSERT_TRUE(read) << read.error().to_string();
    // Fields are compared by position, so the count must match before indexing, and the order of
    // writing has to survive as well.
    ASSERT_EQ(read->current_node().fields.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldKind& got = read->current_node().fields[i].value;
      if (got.tag() == FieldTag::UnitQuaternion || got.tag() == FieldTag::UnitComplex) {
        // Readers normalise rotations again, which may move the last bit.
        for (size_t c = 0; c < got.info().count; ++c)
          EXPECT_NEAR(reinterpret_cast<const float*>(got.inline_data())[c],
                      reinterpret_cast<const float*>(fields[i].value.inline_data())[c], 1e-6);
        // Skips the exact comparison below, which a changed last bit would fail.
        continue;
      }
      EXPECT_EQ(read->current_node().fields[i], fields[i]) << fields[i].name << " "
                                                           << got.debug_text();
    }
  }
}

}  // namespace
}  // namespace tesmo
