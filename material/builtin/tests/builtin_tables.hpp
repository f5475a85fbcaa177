// Helpers of the tests that hold the built-in definitions against their tables: the parsed
// definition of a built-in file, its resources as compact rows, and readable failure output.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/reflect/reflect_impl.hpp"
#include "material/builtin/embedded.hpp"
#include "material/shader/definition_meta.hpp"
#include "material/shader/reader.hpp"

namespace tesmo {

inline void PrintTo(const DrawParameters& value, std::ostream* os) { *os << debug_text_of(value); }
inline void PrintTo(const ShaderProperty& value, std::ostream* os) { *os << debug_text_of(value); }

namespace test {

// The built-in file at `path`, parsed; a failure is reported and yields an empty definition.
inline ShaderDefinition parsed_builtin(std::string_view path) {
  const auto text = builtin_shader_text(path);
  if (!text) {
    ADD_FAILURE() << "no built-in file " << path;
    return {};
  }
  auto parsed = parse_shader_definition(*text);
  if (parsed.is_err()) {
    ADD_FAILURE() << path << " does not parse";
    return {};
  }
  return std::move(parsed).value();
}

inline std::vector<std::string> pass_names(const ShaderDefinition& definition) {
  std::vector<std::string> names;
  for (const auto& pass : definition.passes) names.push_back(pass.name);
  return names;
}

inline const RenderPassDefinition* find_pass(const ShaderDefinition& definition, std::string_view name) {
  for (const auto& pass : definition.passes)
    if (pass.name == name) return &pass;
  ADD_FAILURE() << definition.name << " has no pass " << name;
  return nullptr;
}

inline const std::vector<ShaderProperty>* find_group(const ShaderDefinition& definition,
                                                     std::string_view name) {
  for (const auto& resource : definition.resources)
    if (resource.name == name)
      if (const auto* group = std::get_if<shader_resource::PropertyGroup>(&resource.kind))
        return &group->properties;
  ADD_FAILURE() << definition.name << " has no property group " << name;
  return nullptr;
}

// One row per resource, in declaration order: "texture 3 roughnessTexture Sampler2D White" or
// "group 0 properties".
inline std::vector<std::string> resource_rows(const ShaderDefinition& definition) {
  std::vector<std::string> rows;
  for (const auto& resource : definition.resources) {
    const std::string binding = std::to_string(resource.binding);
    if (const auto* texture = std::get_if<shader_resource::Texture>(&resource.kind))
      rows.push_back("texture " + binding + " " + resource.name + " " +
                     std::string(enum_name(texture->kind).value_or("?")) + " " +
                     std::string(enum_name(texture->fallback).value_or("?")));
    else
      rows.push_back("group " + binding + " " + resource.name);
  }
  return rows;
}

// The draw states the built-in tables name.
inline DrawParameters draw_state(std::optional<CullFace> cull, bool color, bool depth_write,
                                 std::optional<CompareFunc> depth_test,
                                 std::optional<BlendParameters> blend) {
  DrawParameters p;
  p.cull_face = cull;
  p.color_write = {color, color, color, color};
  p.depth_write = depth_write;
  p.depth_test = depth_test;
  p.blend = blend;
  return p;
}

inline BlendParameters alpha_blend(BlendMode alpha_equation = BlendMode::Add) {
  return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha,
           BlendFactor::OneMinusSrcAlpha},
          {BlendMode::Add, alpha_equation}};
}

}  // namespace test
}  // namespace tesmo
