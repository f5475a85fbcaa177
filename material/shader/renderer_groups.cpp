/*
 * Holds the fixed property lists of the groups the renderer fills and copies them into
 * definitions. fill_renderer_groups compares each property group's resource name with NAMES,
 * fetches the matching list from the table in groups(), and overwrites the group's properties. The
 * names stand in both places and must agree, as the two are not checked against each other.
 */
#include "material/shader/renderer_groups.hpp"

#include <array>
#include <vector>

namespace tesmo {
namespace {

namespace p = shader_property;

constexpr Mat4f IDENTITY4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The ones sit on the diagonal, at positions 0, 4 and 8, so row or column order makes no
// difference.
constexpr Mat3f IDENTITY3{1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Group {
  std::string_view name;
  std::vector<ShaderProperty> properties;
};

// The table is built on the first call, once even with several threads, and lives until the
// program ends. Spans into it therefore stay valid after the call. In the array kinds the number
// is max_len, and the value list starts empty: blendShapesWeights has no values and a limit of 32.
const std::vector<Group>& groups() {
  static const std::vector<Group> table{
      {"tesmo_instanceData",
       {{"worldMatrix", p::Matrix4{IDENTITY4}},
        {"worldViewProjection", p::Matrix4{IDENTITY4}},
        {"blendShapesCount", p::Int{0}},
        {"useSkeletalAnimation", p::Bool{false}},
        {"blendShapesWeights", p::Vector4Array{{}, 32}}}},
      {"tesmo_boneMatrices", {{"matrices", p::Matrix4Array{{}, 255}}}},
      {"tesmo_graphicsSettings", {{"usePOM", p::Bool{false}}}},
      {"tesmo_cameraData",
       {{"viewProjectionMatrix", p::Matrix4{IDENTITY4}},
        {"position", p::Vector3{}},
        {"upVector", p::Vector3{}},
        {"sideVector", p::Vector3{}},
        {"zNear", p::Float{}},
        {"zFar", p::Float{}},
        {"zRange", p::Float{}}}},
      {"tesmo_lightData", {{"lightPosition", p::Vector3{}}, {"ambientLightColor", p::Vector4{}}}},
      {"tesmo_lightsBlock",
       {{"lightCount", p::Int{0}},
        {"lightsColorRadius", p::Vector4Array{{}, 16}},
        {"lightsParameters", p::Vector2Array{{}, 16}},
        {"lightsPosition", p::Vector3Array{{}, 16}},
        {"lightsDirection", p::Vector3Array{{}, 16}}}},
      {"tesmo_widgetData",
       {{"projectionMatrix", p::Matrix4{IDENTITY4}},
        {"worldMatrix", p::Matrix3{IDENTITY3}},
        {"solidColor", p::Color{255, 255, 255, 255}},
        {"gradientColors", p::Vector4Array{{}, 16}},
        {"gradientStops", p::FloatArray{{}, 16}},
        {"gradientOrigin", p::Vector2{}},
        {"gradientEnd", p::Vector2{}},
        {"resolution", p::Vector2{}},
        {"boundsMin", p::Vector2{}},
        {"boundsMax", p::Vector2{}},
        {"isFont", p::Bool{false}},
        {"opacity", p::Float{}},
        {"brushType", p::Int{0}},
        {"gradientPointCount", p::Int{0}}}},
  };
  return table;
}

// A name listed here but absent from groups() would have its properties emptied, because the
// lookup returns an empty span. A name only in groups() would never be filled.
constexpr std::array<std::string_view, 7> NAMES{
    "tesmo_instanceData", "tesmo_boneMatrices", "tesmo_graphicsSettings", "tesmo_cameraData",
    "tesmo_lightData",    "tesmo_lightsBlock",  "tesmo_widgetData"};

}  // namespace

std::span<const std::string_view> renderer_group_names() { return NAMES; }

std::span<const ShaderProperty> renderer_group_properties(std::string_view group_name) {
  for (const Group& group : groups())
    if (group.name == group_name) return group.properties;
  return {};
}

void fill_renderer_groups(ShaderDefinition& definition) {
  for (ShaderResourceDefinition& resource : definition.resources) {
    auto* group = std::get_if<shader_resource::PropertyGroup>(&resource.kind);
    if (!group) continue;
    for (std::string_view name : NAMES) {
      if (name != resource.name) continue;
      auto fixed = renderer_group_properties(name);
      // The properties are copied, so a definition may later change its own without touching the
      // shared table.
      group->properties.assign(fixed.begin(), fixed.end());
      break;
    }
  }
}

}  // namespace tesmo
