// The glTF reader: the two forms, up-front validation, URI classes and the accessor readers.
#include <gtest/gtest.h>

#include "import/gltf/accessor.hpp"
#include "import/gltf/document.hpp"
#include "import/gltf/testing/gltf_writer.hpp"
#include "import/gltf/uri.hpp"

namespace tesmo {
namespace {

using test::FLOAT;
using test::GltfWriter;
using test::json;
using test::UBYTE;
using test::USHORT;

// Goes through the plain JSON form rather than the container, so a test can give the reader a
// document that `GltfWriter` would not produce.
Result<gltf::Document, std::string> parse(const json& doc) {
  std::string text = doc.dump();
  return gltf::parse_document(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(GltfDocument, BinaryContainerKeepsItsChunkAndJsonFormHasNone) {
  GltfWriter w;
  w.mesh({{"POSITION", w.floats(test::triangle_positions(), "VEC3")}});
  auto glb = gltf::parse_document(w.glb());
  ASSERT_TRUE(glb.is_ok()) << glb.error();
  ASSERT_TRUE(glb->embedded.has_value());
  // Three positions of three 4-byte floats: 3 * 3 * 4 = 36 bytes.
  EXPECT_EQ(glb->embedded->size(), 36u);
  EXPECT_EQ(glb->meshes.size(), 1u);
  auto text = gltf::parse_document(w.gltf("a.bin"));
  ASSERT_TRUE(text.is_ok()) << text.error();
  EXPECT_FALSE(text->embedded.has_value());
  // Parsing just records the URI. No "a.bin" exists here, and none is needed until the import
  // loads the buffers.
  EXPECT_EQ(text->buffers[0].uri, "a.bin");
}

TEST(GltfDocument, ContainerHeaderAndChunksAreChecked) {
  GltfWriter w;
  w.floats({1, 2, 3}, "VEC3");
  const std::vector<uint8_t> good = w.glb();
  // Copies the good file and replaces one byte. Numbers in a GLB are little-endian, so the byte at
  // the start of a field is its lowest: offset 4 turns version 2 into 1, offset 8 changes the
  // total length, 12 the length of the first chunk and 16 the first letter of its type.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {std::vector<uint8_t>(good.begin(), good.begin() + 8), "GLB: the header is cut short"},
      {with(4, 1), "GLB: unsupported version 1"},
      {with(8, 0xFF), "GLB: length"},
      {with(16, 0x41), "GLB: the first chunk is not JSON"},
      {with(12, 0xFF), "GLB: chunk length"},
  };
  for (const Case& c : cases) {
    auto parsed = gltf::parse_document(c.bytes);
    ASSERT_TRUE(parsed.is_err()) << c.error;
    // `rfind` with position 0 can match only at the start, so this tests a prefix. The table holds
    // the fixed beginnings of the messages.
    EXPECT_EQ(parsed.error().rfind(c.error, 0), 0u) << parsed.error();
  }
}

TEST(GltfDocument, EveryIndexIsCheckedUpFront) {
  // Each patch breaks one rule, and the error must name the full path to the bad value. The base
  // document has no arrays at all, so even index 0 is invalid when the array it points into is
  // missing, as in the "scene node" case.
  struct Case {
    const char* what;
    json patch;  // merged into a valid document
    std::string error;
  } cases[] = {
      {"node mesh", {{"nodes", {{{"mesh", 3}}}}}, "nodes[0].mesh: invalid index 3"},
      {"child", {{"nodes", {{{"children", {1}}}}}}, "nodes[0].children[0]: invalid index 1"},
      {"skin joint", {{"skins", {{{"joints", {4}}}}}}, "skins[0].joints[0]: invalid index 4"},
      {"view buffer", {{"bufferViews", {{{"buffer", 2}, {"byteLength", 4}}}}}, "bufferViews[0].buffer: invalid index 2"},
      {"material texture",
       {{"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}}},
       "materials[0].pbrMetallicRoughness.baseColorTexture.index: invalid index 0"},
      {"texture image", {{"textures", {{{"source", 0}}}}}, "textures[0].source: invalid index 0"},
      {"scene node", {{"scenes", {{{"nodes", {0}}}}}}, "scenes[0].nodes[0]: invalid index 0"},
      {"animation sampler",
       {{"nodes", {json::object()}}, {"animations", {{{"samplers", json::array()}, {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}}}}}}}},
       "animations[0].channels[0].sampler: invalid index 0"},
      {"negative", {{"nodes", {{{"mesh", -1}}}}}, "nodes[0].mesh: expected a non-negative integer"},
      {"accessor type", {{"accessors", {{{"componentType", 5126}, {"count", 1}, {"type", "VEC9"}}}}}, "accessors[0].type: invalid accessor type VEC9"},
      {"component type", {{"accessors", {{{"componentType", 5124}, {"count", 1}, {"type", "VEC3"}}}}}, "accessors[0].componentType: invalid component type 5124"},
      {"sparse index type",
       {{"bufferViews", {{{"buffer", 0}, {"byteLength", 4}}}}, {"buffers", {{{"byteLength", 4}}}},
        {"accessors", {{{"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}, {"sparse", {{"count", 1}, {"indices", {{"bufferView", 0}, {"componentType", 5126}}}, {"values", {{"bufferView", 0}}}}}}}}},
       "accessors[0].sparse.indices.componentType: sparse indices are unsigned integers"},
      {"no asset", {{"asset", nullptr}}, "missing field `asset`"},
      {"required extension", {{"extensionsRequired", {"KHR_draco_mesh_compression"}}}, "extensionsRequired: unsupported extension KHR_draco_mesh_compression"},
  };
  for (const Case& c : cases) {
    json doc = {{"asset", {{"version", "2.0"}}}};
    // A merge patch replaces arrays whole and removes a key whose patch value is null. The "no
    // asset" case relies on the second rule to drop the field from the base document.
    doc.merge_patch(c.patch);
    auto parsed = parse(doc);
    ASSERT_TRUE(parsed.is_err()) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what;
  }
}

TEST(GltfDocument, NodeTreeWithTwoParentsOrACycleIsRefused) {
  // Nodes 0 and 1 both list node 2 as their child. The last node is written as `json::object()`
  // because empty braces would give null instead of an empty object.
  json two_parents = {{"asset", {{"version", "2.0"}}}, {"nodes", {{{"children", {2}}}, {{"children", {2}}}, json::object()}}};
  EXPECT_EQ(parse(two_parents).error(), "nodes[2]: a node has more than one parent");
  // 0 leads to 1, 1 to 2 and 2 back to 0. Each node has exactly one parent here, so counting
  // parents does not find this; without a check of its own, a walk down the children would never
  // end.
  json cycle = {{"asset", {{"version", "2.0"}}}, {"nodes", {{{"children", {1}}}, {{"children", {2}}}, {{"children", {0}}}}}};
  EXPECT_EQ(parse(cycle).error(), "nodes[0]: the node tree has a cycle");
  // The shortest cycle has its own message, so it must be told apart from the general one.
  json self = {{"asset", {{"version", "2.0"}}}, {"nodes", {{{"children", {0}}}}}};
  EXPECT_EQ(parse(self).error(), "nodes[0]: a node cannot be its own child");
}

TEST(GltfDocument, NestingIsBoundedBeforeTheTreeIsBuilt) {
  // The nesting sits in `extras`, where the format allows any value, so the depth limit has to
  // hold for the whole text and not just for the fields the reader uses.
  std::string deep = "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto parsed = gltf::parse_document(std::span(reinterpret_cast<const uint8_t*>(deep.data()), deep.size()));
  ASSERT_TRUE(parsed.is_err());
  EXPECT_EQ(parsed.error(), "JSON nesting deeper than 64 levels");
  // Shallow but unfinished text passes the depth check and reaches the JSON parser. Its message is
  // passed on, so just a part of it is compared.
  std::string broken = "{\"asset\":";
  auto bad = gltf::parse_document(std::span(reinterpret_cast<const uint8_t*>(broken.data()), broken.size()));
  ASSERT_TRUE(bad.is_err());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

TEST(GltfDocument, MeshExtrasKeepTargetNamesOnlyWhenAllAreStrings) {
  json doc = {{"asset", {{"version", "2.0"}}},
              {"meshes",
               {{{"primitives", json::array()}, {"extras", {{"targetNames", {"a", "b"}}}}},
                {{"primitives", json::array()}, {"extras", {{"targetNames", {"a", 1}}}}},
                {{"primitives", json::array()}}}}};
  auto d = parse(doc);
  ASSERT_TRUE(d.is_ok()) << d.error();
  // One entry that is not a string drops the whole list, so there are never names for some targets
  // and gaps for others. The raw `extras` text is still kept for the second mesh; the import
  // quotes it when it warns about missing names. Without `extras` the text is absent rather than
  // empty.
  EXPECT_EQ(d->meshes[0].target_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(d->meshes[1].target_names.has_value());
  EXPECT_EQ(d->meshes[1].extras, "{\"targetNames\":[\"a\",1]}");
  EXPECT_FALSE(d->meshes[2].extras.has_value());
}

TEST(GltfUri, Classification) {
  // The scheme is whatever stands before the first colon, even after a slash or as a drive letter,
  // and it is matched by case, so "Data:" is not "data:". An empty scheme (":x") differs from
  // none. `rest` is the text after that colon, or the whole URI without one. Only data URIs are
  // split further, at their first comma: "app;base64,AA,BB" gives the header "app;base64" and the
  // payload "AA,BB". Without a comma the header takes everything and there is no payload.
  struct Case {
    std::string_view uri;
    UriKind kind;
    std::optional<std::string_view> scheme;
    std::string_view rest;
    std::string_view header;
    std::optional<std::string_view> payload;
  } cases[] = {
      {"a,b/c.bin", UriKind::Relative, std::nullopt, "a,b/c.bin", "", std::nullopt},
      {"", UriKind::Relative, std::nullopt, "", "", std::nullopt},
      {"data:app;base64,AA,BB", UriKind::Data, "data", "app;base64,AA,BB", "app;base64", "AA,BB"},
      {"data:nocomma", UriKind::Data, "data", "nocomma", "nocomma", std::nullopt},
      {"file:///etc/x", UriKind::File, "file", "///etc/x", "", std::nullopt},
      {"Data:x,y", UriKind::Unsupported, "Data", "x,y", "", std::nullopt},
      {":x", UriKind::Unsupported, "", "x", "", std::nullopt},
      {"C:\\a.bin", UriKind::Unsupported, "C", "\\a.bin", "", std::nullopt},
      {"dir/a:b.bin", UriKind::Unsupported, "dir/a", "b.bin", "", std::nullopt},
  };
  for (const Case& c : cases) {
    ParsedUri p = parse_uri(c.uri);
    EXPECT_EQ(p.kind, c.kind) << c.uri;
    EXPECT_EQ(p.scheme, c.scheme) << c.uri;
    EXPECT_EQ(p.rest, c.rest) << c.uri;
    EXPECT_EQ(p.header, c.header) << c.uri;
    EXPECT_EQ(p.payload, c.payload) << c.uri;
  }
}

// Reads every element of accessor `a` of a document written by `w`.
template <class T>
std::optional<std::vector<T>> read_all(const GltfWriter& w, uint32_t a, gltf::ReadKind kind) {
  // The document is written out at the moment of the call, so the caller must have set the
  // buffer's `byteLength` before it.
  std::string text = w.doc.dump();
  auto d = gltf::parse_document(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(d.is_ok()) << d.error();
  std::span<const uint8_t> buffer(w.bin);
  // The bytes come straight from the writer as buffer 0, bypassing URIs and the container. This
  // lets a test hand over fewer bytes than the document declares.
  const std::span<const uint8_t> buffers[] = {buffer};
  auto reader = gltf::AccessorReader::open(*d, a, gltf::BufferData{buffers}, kind);
  // An empty result means that the reader refused the accessor. A document that does not parse
  // fails the expectation above instead, so tests expecting an empty result also show that the
  // parser let the document through.
  if (!reader) return std::nullopt;
  std::vector<T> out;
  T v;
  while (reader->next(v)) out.push_back(v);
  EXPECT_FALSE(reader->next(v));  // asking past the end gives nothing
  return out;
}

// Gives the document the buffer 0 that the views refer to. Its length is a placeholder: set it to
// `w.bin.size()` after the last data is added and before reading.
GltfWriter with_buffer() {
  GltfWriter w;
  w.doc["buffers"] = json::array({{{"byteLength", 0}}});
  return w;
}

TEST(GltfAccessor, NormalisedTextureCoordinatesAndWeights) {
  GltfWriter w = with_buffer();
  const uint32_t bytes = w.data(std::vector<uint8_t>{255, 0, 51, 255}, UBYTE, "VEC2", true);
  const uint32_t shorts = w.data(std::vector<uint16_t>{65535, 32768}, USHORT, "VEC2", true);
  const uint32_t weights = w.data(std::vector<uint16_t>{65535, 0, 0, 0}, USHORT, "VEC4", true);
  w.doc["buffers"][0]["byteLength"] = w.bin.size();
  auto b = read_all<Vector2>(w, bytes, gltf::ReadKind::TexCoord);
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[0], Vector2(1.0f, 0.0f));
  // 51 / 255 is 0.2, but the comparison is exact, so the expected value is formed as the reader
  // has to form it, by multiplying with the reciprocal. A division could differ in the last bit.
  EXPECT_EQ((*b)[1], Vector2(51.0f * (1.0f / 255.0f), 1.0f));
  auto s = read_all<Vector2>(w, shorts, gltf::ReadKind::TexCoord);
  ASSERT_TRUE(s);
  // 32768 / 65535 lies just above one half.
  EXPECT_EQ((*s)[0], Vector2(1.0f, 0.50000763f));
  auto wt = read_all<Vector4>(w, weights, gltf::ReadKind::Weight);
  ASSERT_TRUE(wt);
  EXPECT_EQ((*wt)[0], Vector4(1.0f, 0.0f, 0.0f, 0.0f));
  // Component types glTF does not allow for the kind give no reader.
  const uint32_t floats = w.floats({1, 2, 3, 4}, "VEC4");
  // The floats made the buffer longer, so its declared length has to follow before the next read.
  w.doc["buffers"][0]["byteLength"] = w.bin.size();
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // template brackets.
  EXPECT_FALSE((read_all<std::array<uint16_t, 4>>(w, floats, gltf::ReadKind::Joint)).has_value());
  EXPECT_FALSE((read_all<uint32_t>(w, floats, gltf::ReadKind::Index)).has_value());
}

TEST(GltfAccessor, StrideZeroUsesTheElementSizeAndAWiderStrideSkips) {
  GltfWriter w = with_buffer();
  const uint32_t packed = w.accessor(w.view_of(std::vector<float>{1, 2, 3, 4, 5, 6}, 0), FLOAT, 2, "VEC3");
  // Each element takes 12 of the 16 bytes. The 9s fill the gaps and would show up in the result if
  // the stride were ignored.
  const uint32_t strided = w.accessor(w.view_of(std::vector<float>{1, 2, 3, 9, 4, 5, 6, 9}, 16), FLOAT, 2, "VEC3");
  w.doc["buffers"][0]["byteLength"] = w.bin.size();
  auto p = read_all<Vector3>(w, packed, gltf::ReadKind::Vec3);
  auto s = read_all<Vector3>(w, strided, gltf::ReadKind::Vec3);
  ASSERT_TRUE(p && s);
  EXPECT_EQ(*p, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(*s, *p);
  // This stride is smaller than one component. The parser already refuses it, so no reader is
  // opened for it.
  w.doc["bufferViews"][0]["byteStride"] = 2;
  EXPECT_EQ(parse(w.doc).error(), "bufferViews[0].byteStride: stride out of range");
}

TEST(GltfAccessor, SparseWithoutViewAndOutOfRangeData) {
  GltfWriter w = with_buffer();
  const uint32_t idx = w.view_of(std::vector<uint16_t>{1, 3});
  const uint32_t vals = w.view_of(std::vector<float>{1, 1, 1, 2, 2, 2});
  json sparse = {{"count", 2}, {"indices", {{"bufferView", idx}, {"componentType", USHORT}}}, {"values", {{"bufferView", vals}}}};
  // With no view of its own, the accessor starts as zeros and gets just elements 1 and 3 from the
  // sparse part. Its count is therefore not bounded by any byte range, which is why the huge one
  // below needs a limit: 4000000000 elements of 12 bytes would be 48 GB.
  const uint32_t a = w.add("accessors", {{"componentType", FLOAT}, {"count", 4}, {"type", "VEC3"}, {"sparse", sparse}});
  // More elements than a few bytes can stand for.
  const uint32_t huge = w.add("accessors", {{"componentType", FLOAT}, {"count", 4000000000u}, {"type", "VEC3"}, {"sparse", sparse}});
  // Two elements need 24 bytes and the view has 12.
  const uint32_t past = w.accessor(w.view_of(std::vector<float>{1, 2, 3}), FLOAT, 2, "VEC3");
  // The element would fit the 16 bytes on its own, but from offset 8 it ends at byte 20.
  const uint32_t offset_past = w.accessor(w.view_of(std::vector<float>{1, 2, 3, 4}), FLOAT, 1, "VEC3", false, 8);
  w.doc["buffers"][0]["byteLength"] = w.bin.size();
  auto s = read_all<Vector3>(w, a, gltf::ReadKind::Vec3);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (std::vector<Vector3>{{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {2, 2, 2}}));
  EXPECT_FALSE(read_all<Vector3>(w, huge, gltf::ReadKind::Vec3).has_value());
  EXPECT_FALSE(read_all<Vector3>(w, past, gltf::ReadKind::Vec3).has_value());
  EXPECT_FALSE(read_all<Vector3>(w, offset_past, gltf::ReadKind::Vec3).has_value());
}

TEST(GltfAccessor, ViewOutsideTheLoadedBufferGivesNothing) {
  GltfWriter w = with_buffer();
  const uint32_t a = w.floats({1, 2, 3}, "VEC3");
  w.doc["buffers"][0]["byteLength"] = w.bin.size();
  // The declared 12 bytes still satisfy the document, while 8 are there. The reader has to measure
  // against the loaded bytes and not against `byteLength`.
  w.bin.resize(8);  // the file is shorter than it says
  EXPECT_FALSE(read_all<Vector3>(w, a, gltf::ReadKind::Vec3).has_value());
}

}  // namespace
}  // namespace tesmo
