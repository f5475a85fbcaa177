/*
 * Exercises the staging block, which packs shader values into bytes by the std140 rules. The tests
 * push values of mixed kinds and compare the offset each push returns, the resulting length and
 * the bytes read back. Padding comes from two places: a push first moves up to the alignment of
 * its value, and finish rounds the end up to 16. Property groups go through the same pushes, and
 * their written length must agree with the size computed without writing.
 */
#include "renderer/cache/uniform_block.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "material/shader/renderer_groups.hpp"

namespace tesmo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Element i of the result is the word at byte offset 4 * i, so byte 80 is index 20. Bytes after
// the last whole word are dropped.
std::vector<float> floats(const UniformStagingBlockBase& block) {
  std::vector<float> out(block.len() / 4);
  std::memcpy(out.data(), block.bytes().data(), out.size() * 4);
  return out;
}

TEST(UniformBlock, SingleValuesFollowTheStd140Placement) {
  UniformStagingBlock<256> block;
  EXPECT_EQ(block.push_vec3({1, 2, 3}), 0u);
  EXPECT_EQ(block.push_float(4), 12u);  // fills the vec3's fourth slot
  EXPECT_EQ(block.push_float(5), 16u);
  // The float before it ends at byte 20, and a vec3 aligns to 16, hence 32. It ends at 44, and the
  // vec2 after it needs only a multiple of 8, which gives 48.
  EXPECT_EQ(block.push_vec3({6, 7, 8}), 32u);
  EXPECT_EQ(block.push_vec2({9, 10}), 48u);
  EXPECT_EQ(block.push_bool(true), 56u);
  EXPECT_EQ(block.push_vec2({11, 12}), 64u);
  EXPECT_EQ(block.push_color(Color{255, 0, 128, 255}), 80u);
  EXPECT_EQ(block.len(), 96u);
  const auto f = floats(block);
  // Index 5 is byte 20, part of the gap before the second vec3; gaps must read as zero.
  EXPECT_THAT(std::vector<float>(f.begin(), f.begin() + 6), ElementsAre(1, 2, 3, 4, 5, 0));
  // A bool is stored as a 32-bit integer, so it is compared as a word and not as a float.
  std::uint32_t word = 0;
  std::memcpy(&word, block.bytes().data() + 56, 4);
  EXPECT_EQ(word, 1u);
  EXPECT_THAT(std::vector<float>(f.begin() + 20, f.end()), ElementsAre(1.0f, 0.0f, 128 / 255.0f, 1.0f));
}

TEST(UniformBlock, MatricesPadEachColumnToSixteenBytes) {
  UniformStagingBlock<256> block;
  block.push_float(1);
  EXPECT_EQ(block.push_mat2(Matrix2(1, 2, 3, 4)), 16u);
  EXPECT_EQ(block.push_mat3(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9)), 48u);
  EXPECT_EQ(block.push_mat4(Matrix4(1.0f)), 96u);
  EXPECT_EQ(block.len(), 160u);
  const auto f = floats(block);
  // Each column takes four floats whatever its height: the mat2 fills bytes 16 to 48, its two
  // values per column followed by two zeros.
  EXPECT_THAT(std::vector<float>(f.begin() + 4, f.begin() + 12), ElementsAre(1, 2, 0, 0, 3, 4, 0, 0));
  EXPECT_THAT(std::vector<float>(f.begin() + 12, f.begin() + 24),
              ElementsAre(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0));
}

TEST(UniformBlock, ArraysTakeTheirDeclaredLengthWhateverTheCount) {
  struct Case {
    std::vector<float> values;
    // Decides the space taken: missing elements are zeros, surplus values are dropped.
    std::uint64_t max_len;
    std::vector<float> expected;  // the first component of each element
  };
  const Case cases[] = {
      {{1, 2}, 4, {1, 2, 0, 0}},
      {{1, 2, 3, 4, 5, 6}, 4, {1, 2, 3, 4}},
      {{}, 3, {0, 0, 0}},
      {{7}, 0, {}},
  };
  for (const Case& c : cases) {
    UniformStagingBlock<256> block;
    // Leaves the block at byte 4, so the array has to move up to 16 itself. That holds for a
    // declared length of 0 too, where the length ends at 16.
    block.push_float(-1);
    EXPECT_EQ(block.push_scalar_array(std::span<const float>(c.values), c.max_len), 16u);
    EXPECT_EQ(block.len(), 16 + 16 * c.max_len);
    const auto f = floats(block);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(f[4 + 4 * i], c.expected[i]);
      EXPECT_EQ(f[5 + 4 * i] + f[6 + 4 * i] + f[7 + 4 * i], 0.0f);
    }
  }
  UniformStagingBlock<512> matrices;
  const Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
  matrices.push_mat3_array(std::span<const Matrix3>(&m, 1), 2);
  EXPECT_EQ(matrices.len(), 96u);
  // Index 8 is byte 32, the start of the third column.
  EXPECT_EQ(floats(matrices)[8], 7.0f);
  const Vector3 v[2] = {{1, 2, 3}, {4, 5, 6}};
  UniformStagingBlock<256> vectors;
  vectors.push_vec3_array(v, 2);
  // Array elements step by 16 bytes, so the fourth slot stays zero, while a float pushed after a
  // single vec3 would fill it.
  EXPECT_THAT(floats(vectors), ElementsAre(1, 2, 3, 0, 4, 5, 6, 0));
}

TEST(UniformBlock, FinishPadsToSixteen) {
  UniformStagingBlock<64> block;
  block.finish();
  EXPECT_EQ(block.len(), 0u);
  // Five floats make 20 bytes, which finish rounds to 32; a second finish finds the end aligned
  // and adds nothing.
  for (int i = 0; i < 5; ++i) block.push_float(1);
  block.finish();
  EXPECT_EQ(block.len(), 32u);
  block.finish();
  EXPECT_EQ(block.len(), 32u);
}

TEST(UniformBlockDeathTest, WritingPastTheCapacityStops) {
  EXPECT_DEATH(
      {
        UniformStagingBlock<16> block;
        block.push_vec4({1, 2, 3, 4});
        block.push_float(1);
      },
      "assertion failed: new_len <= self.capacity\\(\\)");
  // The declared length counts against the capacity even with no values: 5 elements of 16 bytes
  // need 80, and the block holds 64.
  EXPECT_DEATH(
      {
        UniformStagingBlock<64> block;
        std::vector<float> none;
        block.push_scalar_array(std::span<const float>(none), 5);
      },
      "assertion failed: new_len <= self.capacity\\(\\)");
}

TEST(UniformBlock, PropertyValuesAreWrittenByTheirShaderKinds) {
  namespace p = shader_property;
  const std::vector<ShaderProperty> group{
      {"a", p::Bool{true}},
      {"b", p::Vector3{{1, 2, 3}}},
      {"c", p::Int{-2}},
      {"d", p::FloatArray{{5, 6}, 3}},
      {"e", p::Color{255, 255, 0, 0}},
      {"f", p::UInt{9}},
  };
  UniformStagingBlock<256> block;
  std::vector<std::uint32_t> offsets;
  for (const ShaderProperty& property : group) offsets.push_back(block.push_property_value(property.kind));
  // The int fits into the vec3's fourth slot at 28. The array takes 3 * 16 bytes from 32 although
  // it has two values, so the color starts at 80.
  EXPECT_THAT(offsets, ElementsAre(0, 16, 28, 32, 80, 96));
  EXPECT_EQ(block.len(), 100u);
  // The group size is already rounded up to 16, while the block stays at 100 until finish is
  // called.
  EXPECT_EQ(std140_group_size(group), 112u);
  const auto f = floats(block);
  EXPECT_EQ(f[8], 5.0f);
  EXPECT_EQ(f[12], 6.0f);
  EXPECT_THAT(std::vector<float>(f.begin() + 20, f.begin() + 24), ElementsAre(1, 1, 0, 0));
}

TEST(UniformBlock, RendererGroupsHaveTheirKnownSizes) {
  const std::pair<std::string_view, std::uint64_t> sizes[] = {
      {"tesmo_instanceData", 656}, {"tesmo_boneMatrices", 16320}, {"tesmo_graphicsSettings", 16},
      {"tesmo_cameraData", 128},   {"tesmo_lightData", 32},       {"tesmo_lightsBlock", 1040},
      {"tesmo_widgetData", 704},
  };
  for (const auto& [name, size] : sizes) {
    const auto properties = renderer_group_properties(name);
    EXPECT_EQ(std140_group_size(properties), size) << name;
    PropertyGroupBlock block;
    block.push_property_values(properties);
    block.finish();
    EXPECT_EQ(block.len(), size) << name;
  }
  // That many 16-byte elements need 2^65 - 16 bytes, more than 64 bits hold; the size stops at the
  // maximum instead of wrapping around.
  EXPECT_EQ(std140_group_size(std::vector<ShaderProperty>{{"x", shader_property::Vector4Array{{}, UINT64_MAX / 8}}}),
            UINT64_MAX);
}

}  // namespace
}  // namespace tesmo
