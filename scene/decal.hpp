// Decal: an image projected onto the scene's opaque geometry (blood, bullet holes, marks on the
// ground). Its box is the unit box through the node's global transform; every G-buffer pixel
// inside it whose decal mask equals `layer` takes the diffuse and normal maps, projected along
// the decal's local Y axis. Deferred path only: the G-buffer pass finds every decal of the graph
// by its type, whatever its visibility, and the decal hands no render data of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/color.hpp"
#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/graph/node_kind.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

class Decal final : public NodeKind<Decal> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0xc4d24e48edd14fb2ull, 0xad824b3d3ea985d8ull);
  static constexpr std::string_view KIND_GROUP = "";

  // No textures, white, layer 0; every field MODIFIED.
  Decal();
  Decal(const Decal&) = default;
  Decal& operator=(const Decal&) = default;

  Base base;

  // None: the renderer's white dummy texture stands in.
  const InheritableVariable<std::optional<TextureResource>>& diffuse_texture() const { return diffuse_texture_; }
  void set_diffuse_texture(std::optional<TextureResource> texture) {
    diffuse_texture_.set_value_and_mark_modified(std::move(texture));
  }
  // None: the renderer's flat normal dummy texture stands in.
  const InheritableVariable<std::optional<TextureResource>>& normal_texture() const { return normal_texture_; }
  void set_normal_texture(std::optional<TextureResource> texture) {
    normal_texture_.set_value_and_mark_modified(std::move(texture));
  }
  // Multiplies the diffuse image.
  const InheritableVariable<Color>& color() const { return color_; }
  void set_color(Color color) { color_.set_value_and_mark_modified(color); }
  // The decal lands only on pixels whose decal-mask value equals it.
  const InheritableVariable<uint8_t>& layer() const { return layer_; }
  void set_layer(uint8_t layer) { layer_.set_value_and_mark_modified(layer); }

  VisitResult visit(std::string_view name, Visitor& visitor) override;

 private:
  template <class>
  friend struct TypeMeta;
  friend class DecalInfo;
  friend class DecalBuilder;

  InheritableVariable<std::optional<TextureResource>> diffuse_texture_;
  InheritableVariable<std::optional<TextureResource>> normal_texture_;
  InheritableVariable<Color> color_;
  InheritableVariable<uint8_t> layer_;
};

class DecalBuilder {
 public:
  explicit DecalBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

  DecalBuilder& with_diffuse_texture(std::optional<TextureResource> texture) {
    diffuse_texture_ = std::move(texture);
    return *this;
  }
  DecalBuilder& with_normal_texture(std::optional<TextureResource> texture) {
    normal_texture_ = std::move(texture);
    return *this;
  }
  DecalBuilder& with_color(Color color) {
    color_ = color;
    return *this;
  }
  DecalBuilder& with_layer(uint8_t layer) {
    layer_ = layer;
    return *this;
  }

  Decal build_decal();
  Node build_node() { return Node::make(build_decal()); }
  // Adds the decal to the graph at its next free handle.
  Handle<Node> build(Graph& graph);

 private:
  BaseBuilder base_builder_;
  std::optional<TextureResource> diffuse_texture_;
  std::optional<TextureResource> normal_texture_;
  Color color_{255, 255, 255, 255};
  uint8_t layer_ = 0;
};

// The registry's default constructor and ready-made decals: "Decal" (a node named so, with the
// builder's defaults).
Node new_default_decal();
std::span<const NodeKindVariant> decal_variants();

template <>
struct TypePath<Decal> {
  static constexpr std::string_view value = "tesmo_impl::scene::decal::Decal";
};

}  // namespace tesmo

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Decal>();
