// SkyBox: six square pictures around the camera, drawn before anything else, and the one cube
// texture built from them that the renderer reads. Faces are taken in the order left, right,
// top, bottom, front, back wherever they are taken one by one (the checks, the cube's bytes);
// a face's index in an error is its place in that order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/color.hpp"
#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/visitor/error.hpp"
#include "texture/texture_kind.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class Visitor;
class DebugFormatter;

struct SkyBoxError {
  struct UnsupportedTextureKind {
    TextureKind kind;
  };
  struct UnableToBuildCubeMap {};
  struct NonSquareTexture {
    size_t index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
  };
  struct DifferentTexture {
    uint32_t expected_width = 0;
    uint32_t expected_height = 0;
    TexturePixelKind expected_pixel_kind{};
    size_t index = 0;
    uint32_t actual_width = 0;
    uint32_t actual_height = 0;
    TexturePixelKind actual_pixel_kind{};
  };
  struct TextureIsNotReady {
    size_t index = 0;
  };
  std::variant<UnsupportedTextureKind, UnableToBuildCubeMap, NonSquareTexture, DifferentTexture,
               TextureIsNotReady>
      value;

  std::string message() const;
};

struct SkyBox {
  std::optional<TextureResource> front{};
  std::optional<TextureResource> back{};
  std::optional<TextureResource> left{};
  std::optional<TextureResource> right{};
  std::optional<TextureResource> top{};
  std::optional<TextureResource> bottom{};
  // Built from the faces; empty until built, never stored.
  std::optional<TextureResource> cubemap{};

  // Six faces of one 1x1 RGBA8 texture of the colour, with the cube built.
  static SkyBox from_single_color(const Color& color);
  // The built-in night sky, made once on first use and shared: every copy refers to the same
  // face textures and cube.
  static const SkyBox& builtin();

  // Left, right, top, bottom, front, back.
  std::array<const std::optional<TextureResource>*, 6> faces_in_order() const {
    return {&left, &right, &top, &bottom, &front, &back};
  }

  // The checks of the build: every present face loaded and a texture; rectangles square and of
  // the size and pixel kind of the first rectangle. Other kinds pass the checks.
  Result<void, SkyBoxError> validate() const;
  // Builds the cube (absent faces black) and stores it; on an error `cubemap` stays as it was.
  Result<void, SkyBoxError> create_cubemap();

  // "Front", "Back", "Left", "Right", "Top", "Bottom"; the cube is rebuilt, not read.
  VisitResult visit(std::string_view name, Visitor& visitor);
};

// One of the six pictures built into the program.
struct BuiltInSkyBoxFace {
  std::string_view file_name;  // "skybox/front.png", ...
  std::string_view name;       // "Skybox Front Face", ...
  Uuid uuid;
  std::string_view extension;  // "png"
  std::span<const uint8_t> png;
  TextureResource texture;
};
// The six built-in faces in the order the resource manager lists them: front, back, top,
// bottom, left, right. Made once on first use.
std::span<const BuiltInSkyBoxFace> builtin_sky_box_faces();

void debug_form(DebugFormatter& f, const SkyBox& sky_box);
void debug_form(DebugFormatter& f, const SkyBoxError& error);

template <>
struct TypePath<SkyBox> {
  static constexpr std::string_view value = "tesmo_impl::scene::skybox::SkyBox";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SkyBox>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::SkyBox>>();
