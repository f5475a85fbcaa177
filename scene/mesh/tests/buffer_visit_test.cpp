// The stored form of vertex buffers and surface data, and what a read refuses.
#include <gtest/gtest.h>

#include "scene/mesh/tests/fixtures.hpp"

namespace tesmo {
namespace {

using U = VertexAttributeUsage;

// Two vertices of 48 bytes, 96 in all, with the attributes in the sparse slots 0 to 3. The error
// texts expected below are worked out from these figures. Clearing and pushing twice brings the
// counter to 3, so a test can tell a stored counter from a fresh one.
VertexBuffer sample_buffer() {
  std::vector<StaticVertex> vertices = {{{1, 2, 3}, {0.5f, 0.25f}, {0, 0, 1}, {1, 0, 0, 1}},
                                        {{4, 5, 6}, {1, 0}, {0, 1, 0}, {0, 1, 0, -1}}};
  auto buffer = VertexBuffer::new_typed(2, vertices).value();
  buffer.clear();  // a counter other than 0
  for (const auto& v : vertices)
    EXPECT_TRUE(buffer.push_vertex_bytes({reinterpret_cast<const uint8_t*>(&v), sizeof v}).is_ok());
  return buffer;
}

// Joins the two ways a read can fail, bytes that do not parse and content that the buffer refuses,
// into one result.
Result<void, VisitError> read_into(VertexBuffer& buffer, std::span<const uint8_t> bytes) {
  auto reader = load_from_bytes(bytes);
  if (reader.is_err()) return Err{reader.error()};
  return buffer.visit("Vertices", reader.value());
}

TEST(VertexBufferVisit, RoundTripsThroughBothForms) {
  VertexBuffer buffer = sample_buffer();
  ASSERT_EQ(buffer.modifications_counter(), 3u);
  // Each form is read back into a default buffer, so whatever the comparison finds equal must have
  // come from the bytes.
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(buffer.visit("Vertices", v).is_ok()); })) {
    VertexBuffer read;
    ASSERT_TRUE(read_into(read, bytes).is_ok());
    EXPECT_EQ(read, buffer);

    // The key tree: dense items directly under their item regions, all 22 sparse slots under
    // "ItemData".
    Visitor reader = load_from_bytes(bytes).value();
    auto region = reader.enter_region("Vertices").value();
    {
      auto dense = reader.enter_region("DenseLayout").value();
      EXPECT_TRUE(reader.has_region("Item3"));
      // Four attributes give Item0 to Item3, and no region follows them.
      EXPECT_FALSE(reader.has_region("Item4"));
      auto item = reader.enter_region("Item0").value();
      EXPECT_TRUE(reader.has_region("Usage"));
    }
    {
      auto sparse = reader.enter_region("SparseLayout").value();
      // Starts at a value other than the expected one, so that a field left unread would show;
      // is_some below does the same with 1.
      uint32_t length = 0;
      ASSERT_TRUE(visit(length, "Length", reader).is_ok());
      EXPECT_EQ(length, 22u);
      // The last of the 22 slots is empty in this layout. An empty slot is still written, with
      // "IsSome" as 0 and no "Data" region.
      auto item = reader.enter_region("Item21").value();
      auto data = reader.enter_region("ItemData").value();
      uint8_t is_some = 1;
      ASSERT_TRUE(visit(is_some, "IsSome", reader).is_ok());
      EXPECT_EQ(is_some, 0);
      EXPECT_FALSE(reader.has_region("Data"));
    }
  }

  VertexBuffer empty;
  auto forms = test::both_forms([&](Visitor& v) { ASSERT_TRUE(empty.visit("Vertices", v).is_ok()); });
  // The reading buffer is full beforehand, so an empty file must take away its layout and vertices
  // and not merely add nothing.
  VertexBuffer read = sample_buffer();
  ASSERT_TRUE(read_into(read, forms[1]).is_ok());
  EXPECT_TRUE(read.layout().empty());
  EXPECT_EQ(read.vertex_count(), 0u);
  EXPECT_EQ(read.layout_hash(), 0u);
}

TEST(VertexBufferVisit, AttributeIdsAndOptionalKeys) {
  // An attribute region written by hand: usage 22 reads as Count, data type 4 is refused, and
  // a missing "Normalized" keeps what the attribute held.
  auto attribute_file = [](uint32_t usage, uint32_t data_type, bool with_normalized) {
    // Writes the two enumerations as regions with an "Id", the way the stored form nests them. The
    // raw numbers allow ids that no enumerator has.
    return test::both_forms([&](Visitor& v) {
      auto region = v.enter_region("Attribute").value();
      {
        auto u = v.enter_region("Usage").value();
        ASSERT_TRUE(visit(usage, "Id", v).is_ok());
      }
      {
        auto d = v.enter_region("DataType").value();
        ASSERT_TRUE(visit(data_type, "Id", v).is_ok());
      }
      // One value serves all four keys, as the size of 3 is valid and the others are not checked
      // against each other at this level.
      uint8_t n = 3;
      for (const char* key : {"Size", "Divisor", "Offset", "ShaderLocation"}) ASSERT_TRUE(visit(n, key, v).is_ok());
      bool normalized = false;
      if (with_normalized) { ASSERT_TRUE(visit(normalized, "Normalized", v).is_ok()); }
    });
  };
  for (const auto& bytes : attribute_file(22, 3, false)) {
    Visitor reader = load_from_bytes(bytes).value();
    VertexAttribute a;
    // True is the opposite of what this helper writes when it does write the key, so a value still
    // true after the read was kept.
    a.normalized = true;
    ASSERT_TRUE(visit(a, "Attribute", reader).is_ok());
    // Reading a single attribute accepts Count; it is the check of a whole layout that refuses it,
    // as the table of contradictory files shows.
    EXPECT_EQ(a.usage, U::Count);
    EXPECT_EQ(a.data_type, VertexAttributeDataType::U8);
    EXPECT_EQ(a.shader_location, 3);
    EXPECT_TRUE(a.normalized);
  }
  // Id 3 was read as U8 above, and 4 is the next one, which names no data type.
  for (const auto& bytes : attribute_file(0, 4, true)) {
    Visitor reader = load_from_bytes(bytes).value();
    VertexAttribute a;
    auto r = visit(a, "Attribute", reader);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().text(), "Unknown ID for type `VertexAttributeDataType`: `4`");
  }
  // One past Count, which is 22.
  for (const auto& bytes : attribute_file(23, 0, true)) {
    Visitor reader = load_from_bytes(bytes).value();
    VertexAttribute a;
    EXPECT_EQ(visit(a, "Attribute", reader).error().text(), "Unknown ID for type `VertexAttributeUsage`: `23`");
  }

  // Without "LayoutHash" and "ModificationsCounter": the hash is the layout's, the counter stays.
  VertexBuffer source = sample_buffer();
  test::StoredBuffer stored = test::StoredBuffer::of(source);
  for (const auto& bytes : test::both_forms([&](Visitor& v) { stored.write(v, "Vertices"); })) {
    VertexBuffer read = VertexBuffer::new_typed(0, std::vector<StaticVertex>{}).value();
    // Raises the counter to 1. The source stands at 3, so the value found after the read shows
    // that the reader's own counter stayed when the file gave none.
    read.clear();
    ASSERT_TRUE(read_into(read, bytes).is_ok());
    // The hash is worked out from the layout that was read, so files without the key still give a
    // buffer that compares by layout.
    EXPECT_EQ(read.layout_hash(), source.layout_hash());
    EXPECT_EQ(read.modifications_counter(), 1u);
    EXPECT_EQ(read.raw_data().size(), 96u);
  }
}

TEST(VertexBufferVisit, SparseLengths) {
  VertexBuffer source = sample_buffer();
  test::StoredBuffer stored = test::StoredBuffer::of(source);
  // The four usages of a StaticVertex sit in slots 0 to 3: five stored slots are enough.
  stored.sparse_length = 5;
  for (const auto& bytes : test::both_forms([&](Visitor& v) { stored.write(v, "Vertices"); })) {
    VertexBuffer read;
    ASSERT_TRUE(read_into(read, bytes).is_ok());
    EXPECT_EQ(read.sparse_layout(), source.sparse_layout());
  }
  // One slot more than the table has; the read is refused instead of dropping the surplus.
  stored.sparse_length = 23;
  for (const auto& bytes : test::both_forms([&](Visitor& v) { stored.write(v, "Vertices"); })) {
    VertexBuffer read;
    auto r = read_into(read, bytes);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().text(), "Not enough space in static array, got 23, needed 22!");
  }
}

TEST(VertexBufferVisit, ContradictoryFilesAreRefusedAndChangeNothing) {
  const VertexBuffer source = sample_buffer();
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*spoil)(test::StoredBuffer&);
    const char* error;
  };
  // Each entry spoils one value of a valid file, and the expected text tells which check speaks
  // first. A size of 7 floats would also move attribute 1 from offset 12 to 28, but the layout
  // error is reported, so the layout is validated before the stored offsets. Likewise, changing
  // the usage of attribute 3 also contradicts sparse slot 3, and again the layout error comes
  // first. A vertex count of 1000000 is measured against the data: 1000000 * 48 = 48000000 bytes
  // expected, 96 present.
  const Case cases[] = {
      {"an offset", [](test::StoredBuffer& s) { s.dense[1].offset = 13; },
       "Vertex attribute 1 is stored at offset 13, but its layout puts it at 12."},
      {"the vertex size", [](test::StoredBuffer& s) { s.vertex_size = 47; },
       "Stored vertex size 47 differs from the 48 bytes of its layout."},
      {"an extra sparse slot", [](test::StoredBuffer& s) { s.sparse[13] = s.dense[0]; },
       "Sparse layout slot 13 disagrees with the dense layout."},
      {"a missing sparse slot", [](test::StoredBuffer& s) { s.sparse[0].reset(); },
       "Sparse layout slot 0 disagrees with the dense layout."},
      {"a sparse slot of another attribute", [](test::StoredBuffer& s) { s.sparse[1]->shader_location = 9; },
       "Sparse layout slot 1 disagrees with the dense layout."},
      {"fewer bytes", [](test::StoredBuffer& s) { s.bytes.pop_back(); },
       "Invalid vertex buffer data: Invalid data size. Expected 96, got 95."},
      {"more vertices", [](test::StoredBuffer& s) { s.vertex_count = 1000000; },
       "Invalid vertex buffer data: Invalid data size. Expected 48000000, got 96."},
      {"usage Count, which has no slot", [](test::StoredBuffer& s) { s.dense[3].usage = U::Count; },
       "Invalid vertex buffer layout: The attribute usage Count names no attribute."},
      {"a usage twice", [](test::StoredBuffer& s) { s.dense[3].usage = U::Position; },
       "Invalid vertex buffer layout: A duplicate of a descriptor was found."},
      {"a shader location twice", [](test::StoredBuffer& s) { s.dense[3].shader_location = 0; },
       "Invalid vertex buffer layout: Duplicate shader locations were found 0."},
      {"an attribute of seven components", [](test::StoredBuffer& s) { s.dense[0].size = 7; },
       "Invalid vertex buffer layout: Invalid attribute size 7. Must be either 1, 2, 3 or 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StoredBuffer stored = test::StoredBuffer::of(source);
    // Each case starts from a new copy of the stored form, so the spoiled values do not add up.
    c.spoil(stored);
    for (const auto& bytes : test::both_forms([&](Visitor& v) { stored.write(v, "Vertices"); })) {
      // The buffer starts out equal to the source, so any spoiled value that a refused read had
      // put in place would show in the last comparison.
      VertexBuffer read = source;
      auto r = read_into(read, bytes);
      ASSERT_TRUE(r.is_err());
      // The bytes parse well in both forms; the refusal comes from the buffer's own checks, hence
      // the kind User.
      EXPECT_EQ(r.error().kind(), VisitErrorKind::User);
      EXPECT_EQ(r.error().text(), c.error);
      EXPECT_EQ(read, source);
    }
  }
}

TEST(SurfaceDataVisit, TrianglesMustNameStoredVertices) {
  // Triangle 0 passes although it names vertex 1 twice, as only the range is checked. Triangle 1
  // names vertex 2, equal to the count and so the first index out of range. Writing such data
  // succeeds; the read refuses it.
  SurfaceData data(sample_buffer(), TriangleBuffer({{0, 1, 1}, {1, 0, 2}}));
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(data.visit("SurfaceData", v).is_ok()); })) {
    Visitor reader = load_from_bytes(bytes).value();
    SurfaceData read;
    auto r = read.visit("SurfaceData", reader);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().text(), "Triangle 1 refers to vertex 2, but the vertex buffer holds 2 vertices.");
    // The vertex buffer in the file is valid by itself, yet it must not stay behind when the
    // triangles are refused.
    EXPECT_EQ(read.vertex_buffer, VertexBuffer());
    EXPECT_TRUE(read.geometry_buffer.triangles().empty());
  }
}

TEST(SurfaceDataVisit, DefaultKeysAndBlendShapesStayOut) {
  // Default data: an empty dense layout, 22 empty slots, size and count 0, empty "Data", and an
  // empty "Data" blob of triangles.
  SurfaceData empty;
  // Goes through the binary bytes, so the keys checked are those a file would hold.
  Visitor writer;
  ASSERT_TRUE(empty.visit("SurfaceData", writer).is_ok());
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  auto region = reader.enter_region("SurfaceData").value();
  {
    auto vertices = reader.enter_region("VertexBuffer").value();
    for (const char* key : {"VertexSize", "VertexCount", "Data", "LayoutHash", "ModificationsCounter"})
      EXPECT_TRUE(reader.find_field(key).is_ok()) << key;
    auto dense = reader.enter_region("DenseLayout").value();
    // Starts at 1 so that the 0 must come from the file.
    uint32_t length = 1;
    ASSERT_TRUE(visit(length, "Length", reader).is_ok());
    EXPECT_EQ(length, 0u);
  }
  {
    auto triangles = reader.enter_region("GeometryBuffer").value();
    const FieldKind* blob = reader.find_field_of("Data", FieldTag::BinaryBlob).value();
    EXPECT_TRUE(blob->bytes().empty());
  }

  // Blend shapes are not stored: saved data reads back without them, and a read keeps those
  // the reading data already had.
  SurfaceData shaped = test::unit_square();
  // The shape moves vertex 1 alone and brings no normal or tangent offsets.
  BlendShapeInput input{"Smile", 50.0f, {{1, {1, 2, 3}}}, {}, {}};
  shaped.blend_shapes_container = BlendShapesContainer::from_lists(shaped.vertex_buffer, {&input, 1});
  for (const auto& bytes : test::both_forms([&](Visitor& v) { ASSERT_TRUE(shaped.visit("SurfaceData", v).is_ok()); })) {
    SurfaceData fresh;
    Visitor r = load_from_bytes(bytes).value();
    ASSERT_TRUE(fresh.visit("SurfaceData", r).is_ok());
    EXPECT_FALSE(fresh.blend_shapes_container.has_value());
    // Four vertices of 48 bytes: the geometry is stored even though the shapes are not.
    EXPECT_EQ(fresh.vertex_buffer.raw_data().size(), 192u);
    // A copy that already has the shapes. Reading must leave the container as it is, because the
    // file says nothing about it.
    SurfaceData keeps = shaped;
    Visitor again = load_from_bytes(bytes).value();
    ASSERT_TRUE(keeps.visit("SurfaceData", again).is_ok());
    EXPECT_EQ(keeps.blend_shapes_container, shaped.blend_shapes_container);
  }
}

}  // namespace
}  // namespace tesmo
