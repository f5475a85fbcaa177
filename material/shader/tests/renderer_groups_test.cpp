/*
 * Checks two helpers that finish a shader definition after it is read. The first tests fill known
 * resource groups from a built-in table and then check that table by name, count and position. The
 * later tests give shader text and a list of passes to assign_source_lines, which writes the line
 * of each shader's opening quote into the pass with the matching name. Passes are matched in list
 * order, and each search starts behind the previous match, so the passes must stand in the text in
 * that same order.
 */
#include "material/shader/renderer_groups.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tesmo {
namespace {

namespace p = shader_property;

constexpr Mat4f IDENTITY4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds a resource that holds a property group. Name and properties are copied or moved in, so
// the result doesn't depend on the caller's strings.
ShaderResourceDefinition group(std::string_view name, std::vector<ShaderProperty> properties = {},
                               uint64_t binding = 0) {
  return {std::string(name), shader_resource::PropertyGroup{std::move(properties)}, binding};
}
// Call this for property groups only: std::get throws std::bad_variant_access when the resource is
// a texture.
const std::vector<ShaderProperty>& properties_of(const ShaderResourceDefinition& r) {
  return std::get<shader_resource::PropertyGroup>(r.kind).properties;
}

TEST(RendererGroups, ReplaceDeclaredPropertiesInTableOrder) {
  ShaderDefinition d;
  // The first group starts with two properties that the table doesn't have, so finding exactly
  // five afterwards shows that the old list was replaced and not merged. Its binding of 4 has to
  // survive the fill.
  d.resources = {group("tesmo_lightsBlock", {{"mine", p::Float{1}}, {"other", p::Int{2}}}, 4),
                 {"tesmo_lightData", shader_resource::Texture{}, 1},
                 group("tesmo_LightData", {{"kept", p::Bool{true}}}),
                 group("properties", {{"kept", p::Bool{true}}}),
                 group("tesmo_boneMatrices"),
                 group("tesmo_boneMatrices")};
  fill_renderer_groups(d);

  ASSERT_EQ(d.resources.size(), 6u) << "no group is added";
  const auto& lights = properties_of(d.resources[0]);
  // ASSERT and not EXPECT, because the lines below index up to element 4 and would read past the
  // end of a shorter list.
  ASSERT_EQ(lights.size(), 5u);
  EXPECT_EQ(lights[0], (ShaderProperty{"lightCount", p::Int{0}}));
  EXPECT_EQ(lights[1], (ShaderProperty{"lightsColorRadius", p::Vector4Array{{}, 16}}));
  EXPECT_EQ(lights[2], (ShaderProperty{"lightsParameters", p::Vector2Array{{}, 16}}));
  EXPECT_EQ(lights[3], (ShaderProperty{"lightsPosition", p::Vector3Array{{}, 16}}));
  EXPECT_EQ(lights[4], (ShaderProperty{"lightsDirection", p::Vector3Array{{}, 16}}));
  EXPECT_EQ(d.resources[0].binding, 4u);

  // The texture carries the name of a group that the table knows, yet it stays a texture: the name
  // alone doesn't decide, the kind of the resource counts too.
  EXPECT_EQ(d.resources[1].kind, ShaderResourceKind(shader_resource::Texture{}));
  EXPECT_EQ(properties_of(d.resources[2]).size(), 1u) << "names match case-sensitively";
  EXPECT_EQ(properties_of(d.resources[3]).size(), 1u);
  // Two groups share one name and both are filled, so the fill must not stop at the first match.
  for (int i : {4, 5}) {
    ASSERT_EQ(properties_of(d.resources[i]).size(), 1u);
    EXPECT_EQ(properties_of(d.resources[i])[0], (ShaderProperty{"matrices", p::Matrix4Array{{}, 255}}));
  }
}

TEST(RendererGroups, Table) {
  struct Expect { std::string_view group; size_t count; size_t index; ShaderProperty property; };
  // Each row gives the length of a group's list and one property at a zero-based index. Index 13
  // of 14, for example, pins the last entry of the widget group, so adding or reordering
  // properties means changing these rows.
  const Expect cases[] = {
      {"tesmo_instanceData", 5, 0, {"worldMatrix", p::Matrix4{IDENTITY4}}},
      {"tesmo_instanceData", 5, 4, {"blendShapesWeights", p::Vector4Array{{}, 32}}},
      {"tesmo_graphicsSettings", 1, 0, {"usePOM", p::Bool{false}}},
      {"tesmo_cameraData", 7, 0, {"viewProjectionMatrix", p::Matrix4{IDENTITY4}}},
      {"tesmo_cameraData", 7, 6, {"zRange", p::Float{0.0f}}},
      {"tesmo_lightData", 2, 1, {"ambientLightColor", p::Vector4{}}},
      {"tesmo_widgetData", 14, 1, {"worldMatrix", p::Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}}},
      {"tesmo_widgetData", 14, 2, {"solidColor", p::Color{255, 255, 255, 255}}},
      {"tesmo_widgetData", 14, 4, {"gradientStops", p::FloatArray{{}, 16}}},
      {"tesmo_widgetData", 14, 13, {"gradientPointCount", p::Int{0}}},
  };
  for (const Expect& e : cases) {
    auto list = renderer_group_properties(e.group);
    ASSERT_EQ(list.size(), e.count) << e.group;
    EXPECT_EQ(list[e.index], e.property) << e.group << " " << e.index;
  }
  EXPECT_EQ(renderer_group_names().size(), 7u);
  for (std::string_view name : renderer_group_names())
    EXPECT_FALSE(renderer_group_properties(name).empty()) << name;
  // A name without a table entry gives an empty list and no error, which is why the loop above can
  // take an empty list as a sign of a missing entry.
  EXPECT_TRUE(renderer_group_properties("tesmo_sceneDepth").empty());
}

// ---------------------------------------------------------------- source lines

RenderPassDefinition pass(std::string name, int64_t vertex_line = 0, int64_t fragment_line = 0) {
  RenderPassDefinition p;
  p.name = std::move(name);
  p.vertex_shader_line = vertex_line;
  p.fragment_shader_line = fragment_line;
  return p;
}

// Runs one pass through assign_source_lines and returns its vertex line first, then its fragment
// line. A pass that isn't matched gives back the line numbers it came in with.
std::pair<int64_t, int64_t> lines_for(std::string_view text, RenderPassDefinition p = pass("P")) {
  ShaderDefinition d;
  d.passes = {p};
  assign_source_lines(text, d);
  return {d.passes[0].vertex_shader_line, d.passes[0].fragment_shader_line};
}

std::string blank_lines(int n) { return std::string(static_cast<size_t>(n), '\n'); }

TEST(SourceLines, LineOfTheOpeningQuote) {
  // The raw-string opener ends line 40, whether the key stands on that line or the one before.
  const std::string same_line = blank_lines(39) + "name: \"P\", vertex_shader: r#\"\nvoid main() {}\n\"#,\n"
                                "fragment_shader: r#\"\nx\n\"#";
  EXPECT_EQ(lines_for(same_line), std::make_pair(int64_t{40}, int64_t{43}));
  const std::string line_before = blank_lines(38) + "name: \"P\", vertex_shader:\n  r#\"\nvoid\n\"#,\n"
                                  "fragment_shader:\tr\"\nx\n\"";
  EXPECT_EQ(lines_for(line_before), std::make_pair(int64_t{40}, int64_t{43}));

  // Code right after the quote counts as the line before the key's line; on line 1 it is 1.
  EXPECT_EQ(lines_for("\n\n(name: \"P\", vertex_shader: \"void\", fragment_shader: \"x\")"),
            std::make_pair(int64_t{2}, int64_t{2}));
  EXPECT_EQ(lines_for("(name: \"P\", vertex_shader: \"void\",\nfragment_shader: \"x\")"),
            std::make_pair(int64_t{1}, int64_t{1}));
  // CR LF and LF give the same numbers; any number of hashes, and plain strings, are found.
  EXPECT_EQ(lines_for("(\r\nname: \"P\",\r\nvertex_shader : r###\"\r\nv\"###,\r\nfragment_shader: \"\r\n\")"),
            std::make_pair(int64_t{3}, int64_t{5}));
  EXPECT_EQ(lines_for("(\nname: \"P\",\nvertex_shader : r###\"\nv\"###,\nfragment_shader: \"\n\")"),
            std::make_pair(int64_t{3}, int64_t{5}));
  std::string crlf_40 = same_line, lf_40 = same_line;
  // After the insert, the carriage return is at index at and the line feed at at + 1. Going on
  // from at + 2 steps over both; a smaller step would find the same line feed again and loop
  // forever.
  for (size_t at = crlf_40.find('\n'); at != std::string::npos; at = crlf_40.find('\n', at + 2))
    crlf_40.insert(at, 1, '\r');
  EXPECT_EQ(lines_for(crlf_40), lines_for(lf_40));
  // Mid-line ends are not moved: code after the quote on a CR LF line still counts the line before.
  EXPECT_EQ(lines_for("\r\n\r\n(name: \"P\", vertex_shader: \"v\r\n\", fragment_shader: \"x\")"),
            std::make_pair(int64_t{2}, int64_t{3}));
}

// Both passes use the same keys, so pass B gets 7 and 9 only if its search begins behind pass A.
// Starting from the top again for the keys would give 2 and 4.
TEST(SourceLines, PassesAreFoundOneAfterAnother) {
  const std::string text =
      "(name: \"A\",\nvertex_shader: r#\"\n\"#,\nfragment_shader: r#\"\n\"#),\n"
      "(name: \"B\",\nvertex_shader: r#\"\n\"#,\nfragment_shader: r#\"\n\"#)";
  ShaderDefinition d;
  d.passes = {pass("A"), pass("B"), pass("C", 5, 6)};
  assign_source_lines(text, d);
  EXPECT_EQ(d.passes[0].vertex_shader_line, 2);
  EXPECT_EQ(d.passes[0].fragment_shader_line, 4);
  EXPECT_EQ(d.passes[1].vertex_shader_line, 7);
  EXPECT_EQ(d.passes[1].fragment_shader_line, 9);
  // No third pass in the text: its values stay as they were.
  EXPECT_EQ(d.passes[2].vertex_shader_line, 5);
  EXPECT_EQ(d.passes[2].fragment_shader_line, 6);
}

// A pass gets both lines or neither. In the second case the vertex key is present and well formed,
// but the fragment key is missing, so the vertex line stays 7 as well.
TEST(SourceLines, UnmatchedPassesKeepTheirValues) {
  const RenderPassDefinition kept = pass("P", 7, 8);
  EXPECT_EQ(lines_for("(name: \"Q\", vertex_shader: \"\", fragment_shader: \"\")", kept),
            std::make_pair(int64_t{7}, int64_t{8}));
  EXPECT_EQ(lines_for("(name: \"P\", vertex_shader: \"\")", kept), std::make_pair(int64_t{7}, int64_t{8}));
  EXPECT_EQ(lines_for("(name: \"P\", vertex_shader = \"\", fragment_shader: \"\")", kept),
            std::make_pair(int64_t{7}, int64_t{8}));
  EXPECT_EQ(lines_for("", kept), std::make_pair(int64_t{7}, int64_t{8}));
}

TEST(SourceLines, CursorSkipsAWholeCharacter) {
  // The furthest match ends on a multi-byte character: the next search starts behind all of it,
  // and the second pass (named after that character) is not found inside it.
  const std::string text =
      "(name: \"A\", vertex_shader: \"x\", fragment_shader: \"\xc3\xa9\"),\n"
      "(name: \"B\", vertex_shader: \"x\",\n\nfragment_shader: \"y\")";
  ShaderDefinition d;
  d.passes = {pass("A"), pass("B")};
  assign_source_lines(text, d);
  EXPECT_EQ(d.passes[0].fragment_shader_line, 1);
  EXPECT_EQ(d.passes[1].vertex_shader_line, 1);
  EXPECT_EQ(d.passes[1].fragment_shader_line, 3);
  // Unicode white space between key and colon is white space too.
  EXPECT_EQ(lines_for("\n(name: \"P\",\nvertex_shader\xe2\x80\x83: \"\nv\", fragment_shader\xc2\xa0:\"\n\")"),
            std::make_pair(int64_t{3}, int64_t{4}));
}

}  // namespace
}  // namespace tesmo
