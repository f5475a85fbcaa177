// One generated model while it is being made: its container, the faces of its root node, its
// metadata, and materials and textures made once each by name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/make_assets/glb.hpp"
#include "tools/make_assets/image.hpp"
#include "tools/make_assets/meta.hpp"
#include "tools/make_assets/output.hpp"

namespace make_assets {

struct ModelFile {
  std::string name;
  std::vector<uint8_t> glb;
  std::string meta;
  // The PNG and the import options of each of its textures, under "textures/".
  std::vector<OutputFile> textures;
};

class Model {
 public:
  explicit Model(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  Glb glb;
  MeshBuilder mesh;  // the root node's faces
  Meta meta;

  // The material of this name, added on first use.
  int material(const Material& m);
  // The texture of this key, drawn by `make` on first use and written as a file of its own.
  // Its name holds the key and a digest of what it holds, so models that draw the same texture
  // share one file (and the game loads it once).
  int texture(const std::string& key, const std::function<Image()>& make, bool pixelated = false);

  // A child node of the root holding the faces of `b` (emptied).
  int child(const std::string& node_name, MeshBuilder& b, Vector3 translation = Vector3(0.0f));
  // Any node made by hand becomes a child of the root.
  void adopt(int node) { children_.push_back(node); }

  // The root node, named after the model, over the faces of `mesh` and the children.
  ModelFile finish();

 private:
  std::string name_;
  std::map<std::string, int> materials_;
  std::map<std::string, int> textures_;
  std::vector<OutputFile> texture_files_;
  std::vector<int> children_;
};

struct ModelRecipe {
  std::string name;
  std::function<void(Model&)> make;
};

ModelFile make_model(const ModelRecipe& recipe);

// Every model of the game, by family.
std::vector<ModelRecipe> street_models();
std::vector<ModelRecipe> building_models();
std::vector<ModelRecipe> plot_models();
std::vector<ModelRecipe> prop_models();
std::vector<ModelRecipe> vehicle_models();
std::vector<ModelRecipe> rider_models();
std::vector<ModelRecipe> all_models();

}  // namespace make_assets
