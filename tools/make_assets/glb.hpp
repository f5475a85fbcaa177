// A small writer of glTF 2.0 binary containers: materials (metallic-roughness, emission with
// its strength extension), PNG textures by relative path, meshes, a node tree and skins. Only what the
// generated models need; every accessor gets its own buffer view and its bounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/make_assets/mesh.hpp"

namespace make_assets {

struct Material {
  std::string name;
  Vector4 base_color{1.0f};
  int base_texture = -1;
  Vector3 emissive{0.0f};      // each component 0..1; brighter light goes through the strength
  float emissive_strength = 1.0f;
  int emissive_texture = -1;
  int normal_texture = -1;
  float metallic = 0.0f;
  float roughness = 0.85f;
};

// A texture is a PNG file of its own beside the models (the image refers to it by a path
// relative to the container); the container carries only that path and the sampler.
struct Texture {
  std::string file;        // "textures/asphalt-1a2b3c4d.png"
  bool pixelated = false;  // nearest magnification, for lettering
};

struct Node {
  std::string name;
  int mesh = -1;
  int skin = -1;
  std::vector<int> children;
  Vector3 translation{0.0f};
  UnitQuaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
  Vector3 scale{1.0f};
};

struct Skin {
  std::vector<int> joints;
  std::vector<Matrix4> inverse_binds;
};

class Glb {
 public:
  int add_texture(Texture texture);
  int add_material(Material material);
  // A mesh from the builder's primitives; `skinned` also writes each vertex's bone.
  int add_mesh(const std::string& name, std::vector<Primitive> primitives, bool skinned = false);
  int add_node(Node node);
  int add_skin(Skin skin);
  Node& node(int index) { return nodes_[index]; }
  // Bounds of every mesh's vertices in the frame of the node holding it (node transforms are
  // left out: the models keep their faces in the root's frame). False without vertices.
  bool bounds(Vector3& lo, Vector3& hi) const;

  // The whole container; the scene lists every node that is no node's child.
  std::vector<uint8_t> bytes() const;

 private:
  struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
    bool skinned;
  };
  std::vector<Texture> textures_;
  std::vector<Material> materials_;
  std::vector<Mesh> meshes_;
  std::vector<Node> nodes_;
  std::vector<Skin> skins_;
};

}  // namespace make_assets
