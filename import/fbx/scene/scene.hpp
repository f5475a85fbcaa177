// FbxScene: the typed objects of an FBX file (models, geometries, materials, textures, videos,
// lights, deformers, animation curves and curve nodes) in one pool, linked as the file's
// connections say. The conversion into engine scene nodes reads only this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/pool/pool.hpp"
#include "import/fbx/document/document.hpp"
#include "import/fbx/scene/animation.hpp"
#include "import/fbx/scene/geometry.hpp"

namespace tesmo {

struct FbxModel {
  std::string name = "Unnamed";
  std::vector<Handle<FbxComponent>> geoms;      // MeshGeometry
  std::vector<Handle<FbxComponent>> materials;  // Material, in connection order: what material indices count in
  std::vector<Handle<FbxComponent>> animation_curve_nodes;
  std::vector<Handle<FbxComponent>> children;  // Model; never a link that would close a cycle
  Matrix4 inv_bind_transform{1.0f};            // a cluster's transform when this model is its bone
  Handle<FbxComponent> light;
  // Rotations in degrees, as the file stores them.
  Vector3 pre_rotation{0.0f};
  Vector3 post_rotation{0.0f};
  Vector3 rotation_offset{0.0f};
  Vector3 rotation_pivot{0.0f};
  Vector3 scaling_offset{0.0f};
  Vector3 scaling_pivot{0.0f};
  Vector3 rotation{0.0f};
  Vector3 scale{1.0f};
  Vector3 translation{0.0f};
  Vector3 geometric_translation{0.0f};
  Vector3 geometric_rotation{0.0f};
  Vector3 geometric_scale{1.0f};
};

struct FbxMaterial {
  std::vector<std::pair<std::string, Handle<FbxComponent>>> textures;  // (property name, Texture)
  Color diffuse_color{255, 255, 255, 255};
};

struct FbxScene;

struct FbxTexture {
  std::string filename;          // forward slashes only; empty when the file names none
  std::vector<uint8_t> content;  // an embedded image, from a connected Video
  Handle<FbxComponent> texture;  // a Texture connected into this one

  // The file name, or that of the textures linked into this one while the name is empty. A
  // chain that comes back to a texture it passed gives the empty path, as does a link that
  // names no live Texture.
  std::string get_file_path(const FbxScene& scene) const;
};

struct FbxVideo {
  std::vector<uint8_t> content;
};

struct FbxLight {
  Color color{255, 255, 255, 255};
  float radius = 10.0f;
  float hot_spot_cone_angle = 1.5707964f;   // radians
  float falloff_angle_delta = 0.08726646f;  // radians
  // 0 point, 1 directional, 2 spot; 3 and 4 are kept as read and become point lights.
  uint8_t light_type = 0;
};

struct FbxComponent {
  // The variant's index is the component's tag.
  using Value = std::variant<FbxDeformer, FbxSubDeformer, FbxBlendShapeChannel, FbxTexture, FbxVideo, FbxLight,
                             FbxModel, FbxMaterial, FbxAnimationCurveNode, FbxAnimationCurve, FbxMeshGeometry,
                             FbxShapeGeometry>;
  Value value;

  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&value);
  }
};

struct FbxScene {
  // In the order the objects' records stand under "Objects".
  Pool<FbxComponent> components;

  // Checks the version, reads the objects and links them by the file's connections.
  static Result<FbxScene, FbxError> from_document(const FbxDocument& document);

  // The component of kind T at the handle, or null when the handle names no live component or
  // one of another kind (which the conversion reports as UnexpectedType).
  template <class T>
  const T* get(Handle<FbxComponent> handle) const {
    auto component = components.try_borrow(handle);
    return component.is_ok() ? (*component)->get<T>() : nullptr;
  }
};

}  // namespace tesmo
