/*
 * Pins down how vertex and triangle buffers are built, edited and transformed. The layout tests
 * hand attribute lists to new_with_layout and compare the refusal, or the packed size, offsets and
 * hash that come out. The edit tests watch the modification counters, which go up once per edit
 * and not once per element. The access tests read single attributes back and move a vertex by
 * matrices simple enough to work out by hand, and the last test reads hand-written triangle data
 * in both visitor forms.
 */
#include "scene/mesh/buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "scene/mesh/tests/fixtures.hpp"

namespace tesmo {
namespace {

using U = VertexAttributeUsage;
using D = VertexAttributeDataType;
using K = LayoutValidationError::Kind;

// A descriptor carries no offset: new_with_layout derives it from the sizes of the attributes
// listed before.
VertexAttributeDescriptor desc(U usage, D type, uint8_t size, uint8_t location) {
  return {usage, type, size, 0, location, false};
}

// A list can break several rules at once, so the table also fixes which error wins.
TEST(VertexLayout, BuildingChecksInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<VertexAttributeDescriptor> layout;
    std::optional<LayoutValidationError> error;
  };
  std::vector<VertexAttributeDescriptor> wide;  // 15 x 16 + 12 + 3 = 255 bytes
  // The usages 0 to 14 must all differ from Custom1 to Custom3, and the locations run on without a
  // repeat, so the total size is the one limit this list comes near.
  for (uint8_t i = 0; i < 15; ++i) wide.push_back(desc(static_cast<U>(i), D::F32, 4, i));
  wide.push_back(desc(U::Custom1, D::F32, 3, 15));
  wide.push_back(desc(U::Custom2, D::U8, 3, 16));
  // The extra byte would start at offset 255, which still fits in a byte; it is the total of 256
  // that is refused. Together with the list of 255 bytes this shows that the limit is inclusive.
  std::vector<VertexAttributeDescriptor> too_wide = wide;
  too_wide.push_back(desc(U::Custom3, D::U8, 1, 17));

  // Three cases show the order of the checks. Two equal descriptors clash in both usage and
  // location, and the usage is reported. In "pairs before sizes" the size 9 comes first in the
  // list, yet the repeated Normal after it is what is reported.
  const std::vector<Case> cases = {
      {"size 0", {desc(U::Position, D::F32, 0, 0)}, LayoutValidationError::invalid_attribute_size(0)},
      {"size 5", {desc(U::Position, D::F32, 5, 0)}, LayoutValidationError::invalid_attribute_size(5)},
      {"sizes 1 to 4",
       {desc(U::Position, D::F32, 1, 0), desc(U::Normal, D::U32, 2, 1), desc(U::Tangent, D::U16, 3, 2),
        desc(U::Color, D::U8, 4, 3)},
       std::nullopt},
      {"same usage, other locations",
       {desc(U::Position, D::F32, 3, 0), desc(U::Position, D::F32, 3, 1)},
       LayoutValidationError::duplicated_attribute_descriptor()},
      {"other usages, same location",
       {desc(U::Position, D::F32, 3, 3), desc(U::Normal, D::F32, 3, 3)},
       LayoutValidationError::conflicting_shader_locations(3)},
      {"usage before location within a pair",
       {desc(U::Normal, D::F32, 3, 2), desc(U::Normal, D::F32, 3, 2)},
       LayoutValidationError::duplicated_attribute_descriptor()},
      {"pairs before sizes",
       {desc(U::Position, D::F32, 9, 0), desc(U::Normal, D::F32, 3, 1), desc(U::Normal, D::F32, 3, 2)},
       LayoutValidationError::duplicated_attribute_descriptor()},
      {"usage Count", {desc(U::Count, D::F32, 3, 0)}, LayoutValidationError{K::InvalidAttributeUsage}},
      {"255 bytes", wide, std::nullopt},
      {"256 bytes", too_wide, LayoutValidationError{K::VertexSizeOverflow, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The storage is made exactly one vertex long, so a mismatch in the data size cannot hide the
    // layout error under test. The same sum is the packed vertex size expected on success.
    size_t bytes = 0;
    for (const auto& d : c.layout) bytes += d.size * data_type_size(d.data_type);
    auto built = VertexBuffer::new_with_layout(c.layout, 1, BytesStorage(std::vector<uint8_t>(bytes)));
    if (c.error) {
      ASSERT_TRUE(built.is_err());
      EXPECT_EQ(built.error(), *c.error) << built.error().debug_text();
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() is not asked of a
      // good result.
      ASSERT_TRUE(built.is_ok()) << built.error().debug_text();
      EXPECT_EQ(built->vertex_size(), bytes);
    }
  }
}

TEST(VertexLayout, StaticVertexOffsetsSizeAndHash) {
  // Four vertices of 48 bytes make the 192 bytes; further down, 191 is one byte short.
  auto buffer = VertexBuffer::new_with_layout(StaticVertex::layout(), 4, BytesStorage(std::vector<uint8_t>(192)));
  ASSERT_TRUE(buffer.is_ok());
  EXPECT_EQ(buffer->vertex_size(), 48);
  std::vector<uint8_t> offsets;
  for (const auto& a : buffer->layout()) offsets.push_back(a.offset);
  // The attributes are packed without gaps: three floats end at 12, two at 20, three at 32, and
  // the last four end at 48.
  EXPECT_EQ(offsets, (std::vector<uint8_t>{0, 12, 20, 32}));
  EXPECT_EQ(buffer->attribute(U::Normal)->offset, 20);
  EXPECT_FALSE(buffer->attribute(U::Color).has_value());
  // Count is a member of the enumeration but names no attribute; looking it up must give nothing,
  // just as for an attribute the layout lacks.
  EXPECT_FALSE(buffer->attribute(U::Count).has_value());
  // Count, then seven words per attribute.
  EXPECT_EQ(buffer->layout_hash(), 0x927865ecc1e5f834ull);
  EXPECT_EQ(buffer->modifications_counter(), 0u);

  auto short_data = VertexBuffer::new_with_layout(StaticVertex::layout(), 4, BytesStorage(std::vector<uint8_t>(191)));
  ASSERT_TRUE(short_data.is_err());
  EXPECT_EQ(short_data.error(), LayoutValidationError::invalid_data_size(192, 191));
  EXPECT_EQ(short_data.error().to_string(), "Invalid data size. Expected 192, got 191.");
  EXPECT_EQ(short_data.error().debug_text(), "InvalidDataSize { expected: 192, actual: 191 }");

  // A layout without attributes is valid, and its hash of 0 equals that of a default buffer, so
  // the two cannot be told apart by hash.
  auto empty = VertexBuffer::new_with_layout({}, 0, BytesStorage());
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(empty->vertex_size(), 0);
  EXPECT_EQ(empty->layout_hash(), 0u);
  EXPECT_EQ(VertexBuffer().layout_hash(), 0u);

  auto position = VertexBuffer::new_typed(0, std::vector<PositionVertex>{});
  // The layout comes from the vertex type and not from the elements, so an empty list is enough.
  // Comparing with a literal catches a change in the hashing itself, which a comparison of two
  // computed hashes would miss.
  EXPECT_EQ(position->layout_hash(), 0xdc0e0342309edbe6ull);
  auto skinned = VertexBuffer::new_typed(1, std::vector<SkinnedVertex>(1));
  ASSERT_TRUE(skinned.is_ok());
  EXPECT_EQ(skinned->vertex_size(), 68);
  // Four bytes remain from offset 64 to the end at 68.
  EXPECT_EQ(skinned->attribute(U::BoneIndices)->offset, 64);
}

TEST(VertexLayout, EqualListsHashEquallyAndOrderCounts) {
  std::vector<VertexAttributeDescriptor> a = {desc(U::Position, D::F32, 3, 0), desc(U::Normal, D::F32, 3, 1)};
  std::vector<VertexAttributeDescriptor> swapped = {a[1], a[0]};
  auto first = VertexBuffer::new_with_layout(a, 0, {});
  auto second = VertexBuffer::new_with_layout(a, 0, {});
  auto third = VertexBuffer::new_with_layout(swapped, 0, {});
  EXPECT_EQ(first->layout_hash(), second->layout_hash());
  EXPECT_NE(first->layout_hash(), third->layout_hash());
  // With Normal first, Position starts after its three floats, at 12. Offsets follow the order of
  // the list and not the order of the usages.
  EXPECT_EQ(third->attribute(U::Position)->offset, 12);
  // A descriptor list and the attribute list of the same layout never give the same hash.
  EXPECT_NE(hash_vertex_descriptors(a), hash_vertex_attributes(first->layout()));
}

TEST(VertexBuffer, ErrorTexts) {
  struct Case {
    LayoutValidationError error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {LayoutValidationError::invalid_attribute_size(5), "Invalid attribute size 5. Must be either 1, 2, 3 or 4",
       "InvalidAttributeSize(5)"},
      {LayoutValidationError::invalid_vertex_size(48, 44), "Invalid vertex size. Expected 48, got 44.",
       "InvalidVertexSize { expected: 48, actual: 44 }"},
      {LayoutValidationError::duplicated_attribute_descriptor(), "A duplicate of a descriptor was found.",
       "DuplicatedAttributeDescriptor"},
      {LayoutValidationError::conflicting_shader_locations(3), "Duplicate shader locations were found 3.",
       "ConflictingShaderLocations(3)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_text(), c.debug);
  }
  EXPECT_EQ(AttributeFetchError::no_such_attribute(U::Normal).debug_text(), "NoSuchAttribute(Normal)");
  EXPECT_EQ(AttributeFetchError::no_such_attribute(U::Position).to_string(), "No attribute with such usage: Position");
  EXPECT_EQ(AttributeFetchError::size_mismatch(4, 2).debug_text(), "SizeMismatch { expected: 4, actual: 2 }");
  EXPECT_EQ(AttributeFetchError::size_mismatch(12, 8).to_string(), "Size mismatch. Expected 12, got 8");
}

TEST(VertexBuffer, EveryEditCountsOneModification) {
  auto buffer = VertexBuffer::new_typed(0, std::vector<StaticVertex>{}).value();
  const StaticVertex v{{1, 2, 3}, {0, 0}, {0, 0, 1}, Vector4(0.0f)};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
  EXPECT_TRUE(buffer.push_vertex_bytes({bytes, 48}).is_ok());
  EXPECT_EQ(buffer.modifications_counter(), 1u);
  // 44 bytes are no whole vertex; the push must leave the count at 1 instead of storing a part.
  auto refused = buffer.push_vertex_bytes({bytes, 44});
  ASSERT_TRUE(refused.is_err());
  EXPECT_EQ(refused.error(), LayoutValidationError::invalid_vertex_size(48, 44));
  EXPECT_EQ(buffer.vertex_count(), 1u);
  EXPECT_EQ(buffer.modifications_counter(), 2u);  // counted whatever happened inside
  {
    auto edit = buffer.edit();
    // Three pushes through one edit raise the counter once, from 2 to 3, while a push made
    // directly on the buffer counts by itself.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(edit.push_vertex_bytes({bytes, 48}).is_ok());
  }
  EXPECT_EQ(buffer.vertex_count(), 4u);
  EXPECT_EQ(buffer.raw_data().size(), 192u);
  EXPECT_EQ(buffer.modifications_counter(), 3u);
  EXPECT_EQ(test::read_static(buffer, 3).position, Vector3(1, 2, 3));

  // The clone keeps the layout, its hash and the sparse slots but starts with no vertices and a
  // counter of its own at 0. The argument makes room ahead without changing the vertex count.
  VertexBuffer empty = buffer.clone_layout_empty(4096);
  EXPECT_EQ(empty.vertex_count(), 0u);
  EXPECT_EQ(empty.modifications_counter(), 0u);
  EXPECT_EQ(empty.layout_hash(), buffer.layout_hash());
  EXPECT_EQ(empty.sparse_layout(), buffer.sparse_layout());
  EXPECT_GE(empty.data().bytes.capacity(), 4096u);
  EXPECT_EQ(empty.data().layout.align, 1u);

  buffer.clear();
  EXPECT_EQ(buffer.vertex_count(), 0u);
  EXPECT_TRUE(buffer.raw_data().empty());
  // Clearing is an edit too, so it counts as the fourth.
  EXPECT_EQ(buffer.modifications_counter(), 4u);
}

TEST(BytesStorage, AdoptedListsMoveToAPlainBufferOnAppend) {
  // An adopted list keeps the alignment of its vertex type, since its memory was allocated for
  // that type.
  BytesStorage storage = BytesStorage::from_typed(std::vector<StaticVertex>(2));
  EXPECT_EQ(storage.size(), 96u);
  EXPECT_EQ(storage.layout.align, alignof(StaticVertex));
  const uint8_t more[3] = {7, 8, 9};
  // Appending moves the bytes to a plain byte buffer, so the recorded layout has to change with
  // them, to the new capacity and an alignment of 1. Keeping the old one would describe memory
  // that the storage no longer holds. The size becomes 96 + 3 = 99, as storage knows nothing of
  // whole vertices.
  storage.append(more);
  EXPECT_EQ(storage.size(), 99u);
  EXPECT_EQ(storage.bytes[98], 9);
  EXPECT_EQ(storage.layout, (MemoryLayout{storage.bytes.capacity(), 1}));
}

TEST(VertexAccess, ReadsWritesAndRefusals) {
  // Position stored as two floats; a 16-byte position for the bounds rule.
  const std::vector<VertexAttributeDescriptor> layout = {desc(U::Position, D::F32, 2, 0), desc(U::Normal, D::F32, 3, 1),
                                                         desc(U::Tangent, D::F32, 4, 2)};
  // One vertex: the position (1, 2), the normal (0, 0, 1) and the tangent (1, 0, 0) with
  // handedness 1, nine floats or 36 bytes.
  std::vector<float> floats = {1, 2, 0, 0, 1, 1, 0, 0, 1};
  std::vector<uint8_t> bytes(floats.size() * 4);
  std::memcpy(bytes.data(), floats.data(), bytes.size());
  auto buffer = VertexBuffer::new_with_layout(layout, 1, BytesStorage(bytes)).value();
  auto position = buffer.vertex(0).read_f32x3(U::Position);
  ASSERT_TRUE(position.is_err());
  // A read must match the stored size exactly: 12 bytes are asked for and 8 are there. No missing
  // component is filled in.
  EXPECT_EQ(position.error(), AttributeFetchError::size_mismatch(12, 8));
  EXPECT_EQ(*buffer.vertex(0).read_f32x2(U::Position), Vector2(1, 2));
  EXPECT_EQ(buffer.vertex(0).read_f32x3(U::Color).error(), AttributeFetchError::no_such_attribute(U::Color));

  // A translating, scaling matrix: a two-float position stays; the normal takes the 3x3 part
  // only, undivided; the handedness stays.
  Matrix4 m(2.0f);
  // Matrices are indexed by column, so this sets the translation. The last component stays 1,
  // which keeps w at 1 for points.
  m[3] = Vector4(5, 6, 7, 1);
  {
    auto edit = buffer.edit();
    VertexBuffer::transform_positions(edit.vertex(0), m);
  }
  EXPECT_EQ(*buffer.vertex(0).read_f32x2(U::Position), Vector2(1, 2));
  // The normal is multiplied by the 3x3 part as it is, giving (0, 0, 2).
  // SurfaceData::transform_geometry differs, as it uses the inverse transpose for normals.
  EXPECT_EQ(*buffer.vertex(0).read_f32x3(U::Normal), Vector3(0, 0, 2));
  EXPECT_EQ(*buffer.vertex(0).read_f32x4(U::Tangent), Vector4(2, 0, 0, 1));

  auto full = VertexBuffer::new_typed(1, std::vector<StaticVertex>{{{1, 1, 1}, {0, 0}, {0, 1, 0}, {0, 0, 1, -1}}}).value();
  Matrix4 projective(1.0f);
  // Column 0, row 3: x is added to w.
  projective[0][3] = 1.0f;  // w = x + 1
  {
    auto edit = full.edit();
    // The first matrix takes (1, 1, 1) to 2 * 1 + (5, 6, 7) = (7, 8, 9). The second leaves x, y
    // and z alone but gives w = 7 + 1 = 8, by which the position is then divided.
    VertexBuffer::transform_positions(edit.vertex(0), m);
    VertexBuffer::transform_positions(edit.vertex(0), projective);
  }
  const StaticVertex moved = test::read_static(full, 0);
  EXPECT_EQ(moved.position, Vector3(7, 8, 9) / 8.0f);  // divided by w
  EXPECT_EQ(moved.normal, Vector3(0, 2, 0));
  // The direction doubles under the first matrix and is kept by the second, whose 3x3 part is the
  // identity. The handedness of -1 is not scaled.
  EXPECT_EQ(moved.tangent, Vector4(0, 0, 2, -1));
}

TEST(TriangleBuffer, EditsCountAndLengthsRoundDown) {
  TriangleBuffer triangles({{0, 1, 2}});
  EXPECT_EQ(triangles.modifications_counter(), 0u);
  {
    auto edit = triangles.edit();
    edit.push({2, 3, 0});
  }
  EXPECT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles.modifications_counter(), 1u);

  // "Data" of 25 bytes: two triangles, the tail dropped; the counter is not stored.
  for (const auto& bytes : test::both_forms([](Visitor& v) {
         auto region = v.enter_region("Triangles").value();
         // A triangle takes three 32-bit indices, 12 bytes, so 25 bytes are two triangles and one
         // byte over.
         std::vector<uint8_t> blob(25);
         // Writing the low byte of every fourth position gives the little-endian indices 0 to 5;
         // the 6 lands in byte 24, the tail, and must not turn up in the result.
         for (size_t i = 0; i < blob.size(); i += 4) blob[i] = static_cast<uint8_t>(i / 4);
         ASSERT_TRUE(v.add_field("Data", FieldKind::blob(blob)).is_ok());
       })) {
    auto reader = load_from_bytes(bytes).value();
    TriangleBuffer read;
    // An old triangle and a counter of 1 are in place before the read, so the checks show that the
    // list is replaced and not extended, and that the counter is left alone.
    read.edit().push({9, 9, 9});
    ASSERT_TRUE(read.visit("Triangles", reader).is_ok());
    EXPECT_EQ(read.triangles(), (std::vector<TriangleDefinition>{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(read.modifications_counter(), 1u);
  }
  // Another field kind under "Data" is the visitor's type error.
  auto wrong = test::both_forms([](Visitor& v) {
    auto region = v.enter_region("Triangles").value();
    // A plain number in place of the blob.
    uint32_t data = 1;
    ASSERT_TRUE(visit(data, "Data", v).is_ok());
  });
  auto reader = load_from_bytes(wrong[0]).value();
  TriangleBuffer read;
  EXPECT_EQ(read.visit("Triangles", reader).error().kind(), VisitErrorKind::FieldTypeDoesNotMatch);
}

}  // namespace
}  // namespace tesmo
