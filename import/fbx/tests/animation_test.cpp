// Animation curves and curve nodes, skin clusters and blend-shape channels, each read from its
// own record.
#include <gtest/gtest.h>

#include "import/fbx/scene/animation.hpp"
#include "import/fbx/testing/binary_writer.hpp"

namespace tesmo {
namespace {

// The record of the text (its first top-level record), read as text or as binary.
struct Object {
  // The object owns the document because the handle from record() has a meaning only within it.
  FbxDocument document;
  Handle<FbxNode> record() const { return document.node(document.root).children.at(0); }
};
Object text(const std::string& t) { return {read_ascii(test::bytes_of(t)).value()}; }
// Only the version is set, so the other options keep their defaults and arrays are deflated.
Object binary(const std::string& t) { return {read_binary(test::ascii_to_binary(t, {7400})).value()}; }

// The count "*1" is fixed and need not match the list, so a reader that relied on it would fail
// the three-key case below. Values are inserted unchecked, which lets a case pass a word in place
// of a number.
std::string curve(std::string_view times, std::string_view values) {
  return "AnimationCurve: 1, \"AnimCurve::\", \"\" {\n KeyTime: *1 {\n  a: " + std::string(times) +
         "\n }\n KeyValueFloat: *1 {\n  a: " + std::string(values) + "\n }\n}\n";
}

TEST(FbxAnimationCurve, KeysInSeconds) {
  for (auto read : {text, binary}) {
    // 46186158000 ticks are one second, so -23093079000 is -0.5. In the binary form the times
    // become an 'l' array although 0 fits an Integer, and the values a 'd' array although -1 is
    // whole.
    Object o = read(curve("0,46186158000,-23093079000", "1.5,2.5,-1"));
    auto c = read_animation_curve(o.document, o.record());
    ASSERT_TRUE(c.is_ok()) << c.error();
    EXPECT_EQ(c->keys, (std::vector<FbxTimeValuePair>{{0, 1.5f}, {1, 2.5f}, {-0.5f, -1}}));
  }
  // Ten hours of ticks: the time is computed in doubles before it becomes a float.
  Object o = text(curve("1662701688000000", "0"));
  EXPECT_EQ(read_animation_curve(o.document, o.record()).value().keys[0].time, 36000.0f);
}

// These cases are read as text only: a word such as x stays a string in the array, and the binary
// writer stops the program on that.
TEST(FbxAnimationCurve, Failures) {
  struct Case {
    std::string record;
    std::string expected;
  };
  // In order: three times against two values, no KeyTime at all, a KeyTime without its "a" record,
  // then a word among the times and one among the values. The second and third give different
  // messages.
  const Case cases[] = {
      {curve("0,1,2", "1,2"), "FBX: Animation curve contains wrong key data!"},
      {"AnimationCurve: 1 {\n KeyValueFloat: *1 {\n  a: 1\n }\n}\n", "FBX DOM: Unable to find KeyTime node"},
      {"AnimationCurve: 1 {\n KeyTime: *1 {\n }\n KeyValueFloat: *1 {\n  a: 1\n }\n}\n",
       "FBX DOM: Unable to find a node"},
      {curve("0,x", "1,2"), "Unable to convert string x to i64"},
      {curve("0,1", "1,y"), "Unable to convert string y to f32"},
  };
  for (const Case& c : cases) {
    Object o = text(c.record);
    EXPECT_EQ(read_animation_curve(o.document, o.record()).error(), c.expected);
  }
}

TEST(FbxAnimationCurveNode, Types) {
  using T = FbxAnimationCurveNodeType;
  // The name has to match whole: "Tx" begins with T and is still Unknown.
  const std::pair<const char*, T> cases[] = {
      {"AnimCurveNode::T", T::Translation}, {"AnimCurveNode::R", T::Rotation},  {"AnimCurveNode::S", T::Scale},
      {"AnimCurveNode::DeformPercent", T::Unknown}, {"AnimCurveNode::Tx", T::Unknown},
  };
  for (const auto& [name, type] : cases) {
    const std::string record = "AnimationCurveNode: 1, \"" + std::string(name) + "\", \"\" {\n}\n";
    // As text the name is read whole; as binary it is "T" with the class behind a zero byte.
    for (auto read : {text, binary}) {
      Object o = read(record);
      EXPECT_EQ(read_animation_curve_node(o.document, o.record()).value().actual_type, type) << name;
    }
  }
  // The record has attribute 0 alone, and the name is read from attribute 1.
  Object o = text("AnimationCurveNode: 1\n");
  EXPECT_EQ(read_animation_curve_node(o.document, o.record()).error(),
            "Unable to get 1' attribute because index out of bounds.");

  FbxAnimationCurveNode node;
  node.set_curve("d|X", {1, 1});
  node.set_curve("d|Y", {2, 1});
  // Setting a name again replaces its curve: the size stays 2 and "d|X" now leads to index 3.
  node.set_curve("d|X", {3, 1});
  EXPECT_EQ(node.curves.size(), 2u);
  EXPECT_EQ(node.curve("d|X"), (Handle<FbxComponent>{3, 1}));
}

// An empty list leaves the whole record out, so the reader meets a missing node and not an empty
// array. TransformLink holds the single number 9, which is no matrix, so a reader that took it for
// the transform would fail.
std::string cluster(std::string_view indexes, std::string_view weights, std::string_view transform) {
  std::string out = "Deformer: 1, \"SubDeformer::C\", \"Cluster\" {\n";
  if (!indexes.empty()) out += " Indexes: *1 {\n  a: " + std::string(indexes) + "\n }\n";
  if (!weights.empty()) out += " Weights: *1 {\n  a: " + std::string(weights) + "\n }\n";
  return out + " Transform: *16 {\n  a: " + std::string(transform) + "\n }\n TransformLink: *16 {\n  a: 9\n }\n}\n";
}
const char* IDENTITY = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";

TEST(FbxCluster, Reading) {
  for (auto read : {text, binary}) {
    // The indexes are out of order on purpose, as the pairs must keep the order of the file.
    // Sixteen different numbers reveal a transposed matrix: the first four have to land in
    // transform[0] and the last four in transform[3].
    Object o = read(cluster("4,0", "0.25,1", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
    auto c = read_cluster(o.document, o.record());
    ASSERT_TRUE(c.is_ok()) << c.error();
    EXPECT_EQ(c->weights, (std::vector<std::pair<int32_t, float>>{{4, 0.25f}, {0, 1.0f}}));
    EXPECT_EQ(c->transform[0], Vector4(1, 2, 3, 4));
    EXPECT_EQ(c->transform[3], Vector4(13, 14, 15, 16));
    // The bone comes from a connection, and a lone record has none.
    EXPECT_TRUE(c->model.is_none());
  }
  // A bone that moves no vertex.
  Object o = text(cluster("", "", IDENTITY));
  auto c = read_cluster(o.document, o.record());
  ASSERT_TRUE(c.is_ok());
  EXPECT_TRUE(c->weights.empty());
  EXPECT_EQ(c->transform, Matrix4(1.0f));

  struct Case {
    std::string record;
    std::string expected;
  };
  // The third case sets the limit of the boneless cluster above: both lists may be missing
  // together, but Indexes without Weights is an error. The others are 12 numbers for a matrix,
  // four indexes against three weights, and a word among the indexes.
  const Case cases[] = {
      {cluster("0", "1", "1,0,0,0,0,1,0,0,0,0,1,0"), "FBX: Wrong transform size! Expect 16, got 12"},
      {cluster("0,1,2,3", "1,1,1", IDENTITY), "invalid cluster, weights count does not match index count"},
      {cluster("0,1", "", IDENTITY), "FBX DOM: Unable to find Weights node"},
      {cluster("0,x", "1,1", IDENTITY), "Unable to convert string x to i32"},
  };
  for (const Case& k : cases) {
    Object bad = text(k.record);
    EXPECT_EQ(read_cluster(bad.document, bad.record()).error(), k.expected);
  }
}

TEST(FbxBlendShapeChannel, Reading) {
  struct Case {
    std::string record;
    std::string name;
    float percent;
  };
  // DeformPercent falls back to 100 when it is absent, is a word, or is a record without a value.
  // The name is the part after "::", the whole text when there is no class, and empty for
  // "SubDeformer::".
  const Case cases[] = {
      {"Deformer: 1, \"SubDeformer::Smile\", \"BlendShapeChannel\" {\n DeformPercent: 40\n}\n", "Smile", 40.0f},
      {"Deformer: 1, \"SubDeformer::Smile\", \"BlendShapeChannel\" {\n}\n", "Smile", 100.0f},
      {"Deformer: 1, \"Smile\", \"BlendShapeChannel\" {\n DeformPercent: high\n}\n", "Smile", 100.0f},
      {"Deformer: 1, \"SubDeformer::\", \"BlendShapeChannel\" {\n DeformPercent: {\n }\n}\n", "", 100.0f},
  };
  for (const Case& c : cases) {
    // Both encodings must agree although the name is laid out differently: "SubDeformer::Smile" in
    // text, "Smile" with the class behind it in binary.
    for (auto read : {text, binary}) {
      Object o = read(c.record);
      auto channel = read_blend_shape_channel(o.document, o.record());
      ASSERT_TRUE(channel.is_ok()) << channel.error();
      EXPECT_EQ(channel->name, c.name);
      EXPECT_EQ(channel->deform_percent, c.percent);
      EXPECT_TRUE(channel->geometry.is_none());
    }
  }
  // Unlike the percentage, the name has no fallback: without attribute 1 the read fails.
  Object o = text("Deformer: 1\n");
  EXPECT_EQ(read_blend_shape_channel(o.document, o.record()).error(),
            "Unable to get 1' attribute because index out of bounds.");
}

}  // namespace
}  // namespace tesmo
