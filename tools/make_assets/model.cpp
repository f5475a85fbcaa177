#include "tools/make_assets/model.hpp"

namespace make_assets {

int Model::material(const Material& m) {
  auto it = materials_.find(m.name);
  if (it != materials_.end()) return it->second;
  const int index = glb.add_material(m);
  materials_.emplace(m.name, index);
  return index;
}

int Model::texture(const std::string& key, const std::function<Image()>& make, bool pixelated) {
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  const int index = glb.add_texture({make().png(), pixelated});
  textures_.emplace(key, index);
  return index;
}

int Model::child(const std::string& node_name, MeshBuilder& b, Vector3 translation) {
  Node n;
  n.name = node_name;
  n.mesh = glb.add_mesh(node_name, b.take());
  n.translation = translation;
  const int index = glb.add_node(std::move(n));
  children_.push_back(index);
  return index;
}

ModelFile Model::finish() {
  Node root;
  root.name = name_;
  if (!mesh.empty()) root.mesh = glb.add_mesh(name_, mesh.take());
  root.children = children_;
  glb.add_node(std::move(root));
  // Every model's record gives its size: the extent on the ground and the height of its top.
  Vector3 lo, hi;
  if (glb.bounds(lo, hi)) {
    if (!meta.footprint) meta.footprint = std::array<double, 2>{hi.x - lo.x, hi.z - lo.z};
    if (!meta.height) meta.height = hi.y;
  }
  return {name_, glb.bytes(), meta.text()};
}

ModelFile make_model(const ModelRecipe& recipe) {
  Model m(recipe.name);
  recipe.make(m);
  return m.finish();
}

std::vector<ModelRecipe> all_models() {
  std::vector<ModelRecipe> all;
  for (auto family : {street_models, building_models, plot_models, prop_models, vehicle_models, rider_models}) {
    for (auto& s : family()) all.push_back(std::move(s));
  }
  return all;
}

}  // namespace make_assets
