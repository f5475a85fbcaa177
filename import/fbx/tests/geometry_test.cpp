// Mesh and shape geometry records: lenient meshes (each unreadable piece a warning and its
// default), layer mappings and references, strict shapes.
#include <gtest/gtest.h>

#include "import/fbx/scene/geometry.hpp"
#include "import/fbx/testing/binary_writer.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

// The geometry record's body lines inside a "Geometry" record, read as text and as binary.
std::vector<std::pair<std::string, FbxDocument>> documents(const std::string& body) {
  // The body is placed inside a single Geometry record, and each of its lines has to end in a line
  // break so that the closing brace stands alone. Both documents come from this one text, so a
  // test looping over them covers the text reader and the binary reader with the same
  // expectations.
  const std::string text = "Geometry: 1, \"Geometry::G\", \"Mesh\" {\n" + body + "}\n";
  std::vector<std::pair<std::string, FbxDocument>> out;
  out.emplace_back("text", read_ascii(test::bytes_of(text)).value());
  out.emplace_back("binary", read_binary(test::ascii_to_binary(text, {7500})).value());
  return out;
}

// The test texts have one top-level record, so the first child of the root is the geometry. at()
// throws if parsing left the root empty.
Handle<FbxNode> geometry(const FbxDocument& d) { return d.node(d.root).children.at(0); }

// Builds the text of one layer element. The index record's name is the data record's name plus
// "Index", as in Normals and NormalsIndex. The count is written as *1 however many values follow,
// since the tests rely on the values listed.
std::string layer(std::string_view kind, std::string_view data, std::string_view mapping, std::string_view reference,
                  std::string_view values, std::string_view index = "") {
  std::string out = "LayerElement" + std::string(kind) + ": 0 {\n MappingInformationType: \"" + std::string(mapping) +
                    "\"\n ReferenceInformationType: \"" + std::string(reference) + "\"\n " + std::string(data) +
                    ": *1 {\n  a: " + std::string(values) + "\n }\n";
  // Without index values no index record is written at all, which is how the case of a missing
  // index list is made.
  if (!index.empty()) out += " " + std::string(data) + "Index: *1 {\n  a: " + std::string(index) + "\n }\n";
  return out + "}\n";
}

// The last corner of a polygon is stored as its bitwise complement to mark the end: -4 is ~3, so
// this is one quad over the points 0, 1, 2 and 3.
const std::string QUAD = "Vertices: *14 {\n a: 0,0,0,1,0,0,1,1,0,0,1,0,9,9\n}\nPolygonVertexIndex: *4 {\n a: 0,1,2,-4\n}\n";

TEST(FbxMeshGeometry, VerticesAndPolygons) {
  for (auto& [name, d] : documents(QUAD)) {
    SCOPED_TRACE(name);
    // The capture has to exist before the geometry is read, or the warnings of that read would be
    // missed.
    test::LogCapture log;
    FbxMeshGeometry g = read_mesh_geometry(d, geometry(d));
    // Fourteen values: four vertices and two values left over.
    EXPECT_EQ(g.vertices, (std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    // The indices stay as the file has them, end marker included; the mesh reader does not decode
    // the -4.
    EXPECT_EQ(g.indices, (std::vector<int32_t>{0, 1, 2, -4}));
    // Layers are optional: their absence leaves them unset and logs nothing.
    EXPECT_FALSE(g.normals || g.uvs || g.materials || g.tangents || g.binormals);
    EXPECT_TRUE(g.deformers.empty());
    EXPECT_TRUE(log.lines().empty());
  }
}

// The mesh reader returns a geometry and not a result, so the log is the one place where a problem
// shows. Whatever could be read is kept.
TEST(FbxMeshGeometry, MissingPiecesAreWarnedAndDefaulted) {
  for (auto& [name, d] : documents("Vertices: *3 {\n a: 1,2,3\n}\n")) {
    SCOPED_TRACE(name);
    test::LogCapture log;
    FbxMeshGeometry g = read_mesh_geometry(d, geometry(d));
    EXPECT_EQ(g.vertices.size(), 1u);
    EXPECT_TRUE(g.indices.empty());
    // The full list of lines is compared, which also proves that the absent layers add no warning
    // of their own.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARNING]: Unable to read FBX element, fallback to defaults. "
                                                    "Reason: Custom(\"FBX DOM: Unable to find PolygonVertexIndex node\")"});
  }
  // Values that are not numbers give an empty list, not a partial one.
  auto d = read_ascii(test::bytes_of("G: {\nVertices: *3 {\n a: 1,x,3\n}\nPolygonVertexIndex: *1 {\n a: 0\n}\n}\n")).value();
  test::LogCapture log;
  FbxMeshGeometry g = read_mesh_geometry(d, geometry(d));
  EXPECT_TRUE(g.vertices.empty());
  // One warning stands for the whole list, not one for each value.
  EXPECT_EQ(log.count("Reason: Custom(\"Unable to convert string x to f32\")"), 1u);
}

// Reads five layers with different mappings and references at once. "ByVertice" counts as ByVertex
// and "Index" as IndexToDirect, and neither spelling causes a warning.
TEST(FbxMeshGeometry, Layers) {
  const std::string body = QUAD + layer("Normal", "Normals", "ByVertice", "Direct", "0,0,1,0,0,1") +
                           layer("UV", "UV", "ByPolygonVertex", "IndexToDirect", "0,0,1,1", "0,-3,1,1") +
                           layer("Tangent", "Tangents", "AllSame", "Direct", "1,0,0") +
                           layer("Binormal", "Binormals", "ByPolygon", "Index", "0,1,0", "0") +
                           layer("Material", "Materials", "AllSame", "IndexToDirect", "3");
  for (auto& [name, d] : documents(body)) {
    SCOPED_TRACE(name);
    test::LogCapture log;
    FbxMeshGeometry g = read_mesh_geometry(d, geometry(d));
    EXPECT_TRUE(log.lines().empty());
    // Stops the test here if a layer is missing, because the lines below dereference all five.
    ASSERT_TRUE(g.normals && g.uvs && g.tangents && g.binormals && g.materials);
    EXPECT_EQ(g.normals->mapping, FbxMapping::ByVertex);
    EXPECT_EQ(g.normals->reference, FbxReference::Direct);
    EXPECT_EQ(g.normals->elements, (std::vector<Vector3>{{0, 0, 1}, {0, 0, 1}}));
    EXPECT_TRUE(g.normals->index.empty());
    EXPECT_EQ(g.uvs->reference, FbxReference::IndexToDirect);
    EXPECT_EQ(g.uvs->elements, (std::vector<Vector2>{{0, 0}, {1, 1}}));
    EXPECT_EQ(g.uvs->index, (std::vector<int32_t>{0, 2, 1, 1}));  // -3 is the complement of 2
    EXPECT_EQ(g.tangents->mapping, FbxMapping::AllSame);
    EXPECT_EQ(g.binormals->reference, FbxReference::IndexToDirect);
    // The text says IndexToDirect but gives no index list. For materials the values are taken as
    // the material numbers themselves, so the layer becomes Direct and 3 is the number.
    EXPECT_EQ(g.materials->reference, FbxReference::Direct);
    EXPECT_EQ(g.materials->elements, std::vector<int32_t>{3});
    EXPECT_TRUE(g.materials->index.empty());
  }
}

// A layer that cannot be read is left out as a whole, and the rest of the mesh is unaffected.
TEST(FbxMeshGeometry, BadLayersAreDroppedWithAWarning) {
  struct Case {
    const char* name;
    std::string layer;
    std::string reason;
  };
  // The reasons are the debug texts of the errors. Reading a layer ends at its first problem: the
  // last two cases lack the Normals record as well, yet the mapping alone is reported.
  const Case cases[] = {
      {"mapping", layer("Normal", "Normals", "ByCorner", "Direct", "0,0,1"), "InvalidMapping"},
      {"reference", layer("Normal", "Normals", "ByVertex", "Indirect", "0,0,1"), "InvalidReference"},
      {"missing index list", layer("Normal", "Normals", "ByVertex", "IndexToDirect", "0,0,1"),
       "Custom(\"FBX DOM: Unable to find NormalsIndex node\")"},
      {"missing mapping", "LayerElementNormal: 0 {\n ReferenceInformationType: \"Direct\"\n}\n",
       "Custom(\"FBX DOM: Unable to find MappingInformationType node\")"},
      {"mapping without value", "LayerElementNormal: 0 {\n MappingInformationType: {\n }\n}\n",
       "Custom(\"Unable to get 0' attribute because index out of bounds.\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& [name, d] : documents(QUAD + c.layer)) {
      SCOPED_TRACE(name);
      test::LogCapture log;
      FbxMeshGeometry g = read_mesh_geometry(d, geometry(d));
      EXPECT_FALSE(g.normals);
      EXPECT_EQ(g.vertices.size(), 4u);
      EXPECT_EQ(log.lines(),
                std::vector<std::string>{"[WARNING]: Unable to read FBX element, fallback to defaults. Reason: " + c.reason});
    }
  }
}

// A lookup picks one of the corner's three numbers by the mapping, then uses it as the element's
// position, or as a position in the index list that gives the element's.
TEST(FbxLayerElement, Lookup) {
  FbxLayerElement<int32_t> direct{{10, 11, 12, 13}, {}, FbxMapping::ByVertex, FbxReference::Direct};
  FbxLayerElement<int32_t> indexed{{10, 11, 12}, {2, 0, 1, 7}, FbxMapping::ByPolygonVertex, FbxReference::IndexToDirect};
  // The three numbers differ, so using the wrong one gives a wrong value: on the direct layer they
  // lead to 13, 11 and 12.
  const FbxCorner corner{3, 1, 2};  // control point 3, polygon vertex 1, polygon 2
  struct Case {
    FbxLayerElement<int32_t> layer;
    FbxMapping mapping;
    FbxCorner corner;
    int32_t expected;  // -1: IndexOutOfBounds
  };
  // On the indexed layer, polygon vertex 1 finds index 0 and so the value 10, while polygon vertex
  // 0 finds index 2 and so 12. Both steps are checked against their list's size.
  const Case cases[] = {
      {direct, FbxMapping::ByVertex, corner, 13},
      {direct, FbxMapping::ByEdge, corner, 13},
      {direct, FbxMapping::ByPolygonVertex, corner, 11},
      // By the polygon's number, not its control point.
      {direct, FbxMapping::ByPolygon, corner, 12},
      {direct, FbxMapping::AllSame, corner, 10},
      {direct, FbxMapping::ByVertex, {4, 0, 0}, -1},
      {indexed, FbxMapping::ByPolygonVertex, corner, 10},
      {indexed, FbxMapping::ByPolygonVertex, {0, 0, 0}, 12},
      {indexed, FbxMapping::ByPolygonVertex, {0, 3, 0}, -1},  // index 7 names no element
      {indexed, FbxMapping::ByPolygonVertex, {0, 4, 0}, -1},  // past the index list
  };
  // Taken by value because the mapping is overwritten, which lets one layer serve several
  // mappings.
  for (Case c : cases) {
    c.layer.mapping = c.mapping;
    auto value = c.layer.get(c.corner);
    // No element is negative, so -1 can mark an expected error.
    if (c.expected < 0) {
      ASSERT_TRUE(value.is_err());
      EXPECT_EQ(value.error().kind, FbxError::Kind::IndexOutOfBounds);
    } else {
      EXPECT_EQ(value.value(), c.expected);
    }
  }
}

// Shapes are strict where meshes are lenient: a piece that is missing or broken makes the whole
// read an error.
TEST(FbxShapeGeometry, Reading) {
  // The document is destroyed when the lambda returns, so the shape has to own all it holds.
  auto read = [](const std::string& body) {
    const std::string text = "Geometry: 1, \"Geometry::S\", \"Shape\" {\n" + body + "}\n";
    FbxDocument d = read_ascii(test::bytes_of(text)).value();
    return read_shape_geometry(d, geometry(d));
  };
  auto shape = read("Indexes: *3 {\n a: 5,1,5\n}\nVertices: *9 {\n a: 1,0,0,2,0,0,3,0,0\n}\n"
                    "Tangents: *9 {\n a: 0,0,0,0,0,0,0,0,0\n}\n");
  ASSERT_TRUE(shape.is_ok()) << shape.error().message();
  // A repeated control point keeps its last position.
  EXPECT_EQ(shape->indices, (std::unordered_map<uint32_t, uint32_t>{{5, 2}, {1, 1}}));
  EXPECT_EQ(shape->vertices.size(), 3u);
  EXPECT_FALSE(shape->normals);
  EXPECT_TRUE(shape->tangents);
  EXPECT_FALSE(shape->binormals);

  // Missing vertices have a message of their own, while missing indexes give the general lookup
  // error.
  EXPECT_EQ(read("Indexes: *1 {\n a: 0\n}\n").error().message(), "FBX: An error has occurred: No vertices element!");
  EXPECT_EQ(read("Vertices: *3 {\n a: 0,0,0\n}\n").error().message(),
            "FBX: An error has occurred: FBX DOM: Unable to find Indexes node");
  // An absent Normals record is accepted, as above, but one without values fails the shape. A mesh
  // would drop that layer and go on.
  EXPECT_EQ(read("Vertices: *3 {\n a: 0,0,0\n}\nIndexes: *1 {\n a: 0\n}\nNormals: {\n}\n").error().message(),
            "FBX: An error has occurred: FBX DOM: Unable to find a node");
}

}  // namespace
}  // namespace tesmo
