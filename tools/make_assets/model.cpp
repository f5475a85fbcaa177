#include "tools/make_assets/model.hpp"

#include <fmt/format.h>

#include "texture/import_options_file.hpp"

namespace make_assets {

namespace {

// "facade_albedo:brick" -> "facade_albedo_brick-1a2b3c4d.png": the key made safe for a file
// name, then a 32-bit FNV-1a digest of the image and of how it is sampled.
std::string texture_file(const std::string& key, const std::vector<uint8_t>& png, bool pixelated) {
  std::string name;
  for (char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name += plain ? c : '_';
  }
  uint32_t digest = 2166136261u;
  auto mix = [&](uint8_t b) { digest = (digest ^ b) * 16777619u; };
  for (uint8_t b : png) mix(b);
  mix(pixelated ? 1 : 0);
  return fmt::format("textures/{}-{:08x}.png", name, digest);
}

// What the texture loader reads beside the file: the filters and wraps the model's sampler
// names, with no anisotropic filtering. On the software rasteriser the game is built and tested
// on, any anisotropy above 1 takes the slow sampling path for every texel read (with it the
// city's G-buffer fill cost half again as much), and these small textures seen at night gain
// little from it.
std::vector<uint8_t> texture_options(bool pixelated) {
  tesmo::TextureImportOptions options;
  options.anisotropy = 1.0f;
  if (pixelated) options.magnification_filter = tesmo::TextureMagnificationFilter::Nearest;
  const std::string text = tesmo::texture_import_options_text(options).value();
  return {text.begin(), text.end()};
}

}  // namespace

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
  std::vector<uint8_t> png = make().png();
  std::string file = texture_file(key, png, pixelated);
  texture_files_.push_back({file + ".options", texture_options(pixelated)});
  texture_files_.push_back({file, std::move(png)});
  const int index = glb.add_texture({std::move(file), pixelated});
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
  return {name_, glb.bytes(), meta.text(), std::move(texture_files_)};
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
