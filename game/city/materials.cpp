/*
 * Rewrites material properties of a loaded model in place. Both public setters go through
 * for_each_material, which walks the scene graph's meshes and hands each usable surface material
 * to a callback. Emission is scaled relative to its current value, so a second adjust_emission
 * multiplies again, while setting the decal layer twice changes nothing. set_decal_layer does not
 * test the name; is_ground_model is there for the caller to decide.
 */
#include "game/city/materials.hpp"

#include <functional>

#include "material/material_data.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/scene_record.hpp"

namespace ravonta {

namespace {

// substr stops at the end of s, so a name shorter than the prefix compares unequal.
bool has_prefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Every surface's material of every mesh node of the model, in pool order, one lock at a time
// while the model stays locked.
void for_each_material(const ModelResource& model, const std::function<void(tesmo::Material&)>& change) {
  // A model that is not loaded is left unchanged, without an error.
  if (!model.is_ok()) return;
  auto data = model.data_ref();
  const tesmo::Graph& graph = data->scene().graph;
  for (auto [handle, node] : graph.pool().iter()) {
    const auto* mesh = node.template cast<tesmo::Mesh>();
    if (!mesh) continue;
    for (const tesmo::Surface& surface : mesh->surfaces()) {
      const tesmo::MaterialResource& material = surface.material();
      if (!material.is_ok()) continue;
      tesmo::ResourceDataRef<tesmo::Material> ref(material.untyped().lock());
      change(ref.get_mut());
    }
  }
}

}  // namespace

tesmo::Vector3 adjusted_emission(std::string_view name, tesmo::Vector3 e) {
  if (has_prefix(name, "tower") || has_prefix(name, "shop_") || has_prefix(name, "upper_")) {
    // Each component is scaled on its own: 1.5 becomes 2.55, but 1.6 passes the threshold and
    // becomes 5.44.
    for (int i = 0; i < 3; ++i) e[i] = e[i] > 1.55f ? e[i] * 3.4f : e[i] * 1.7f;
    return e;
  }
  // These names must match exactly; other names get 3.
  float factor = 3.0f;
  if (name == "slice") factor = 1.6f;
  else if (name == "lamp") factor = 5.0f;
  else if (name == "cone") factor = 1.5f;
  return tesmo::Vector3(e.x * factor, e.y * factor, e.z * factor);
}

bool is_ground_model(std::string_view name) {
  static constexpr std::string_view EXACT[] = {"inter",      "alley",       "street",       "street_x",
                                               "sub_ave",    "sub_inter",   "sub_street",   "seawall",
                                               "tunnel_cut", "tunnel_down", "tunnel_flat",  "bridge_deck",
                                               "gas_station", "skatepark",  "stripmall"};
  for (std::string_view e : EXACT)
    if (name == e) return true;
  return has_prefix(name, "lot_") || has_prefix(name, "park_");
}

void adjust_emission(const ModelResource& model, std::string_view model_name) {
  for_each_material(model, [&](tesmo::Material& material) {
    const tesmo::MaterialResourceBinding* binding = material.binding_ref(tesmo::MATERIAL_PROPERTIES_GROUP);
    if (!binding) return;
    const tesmo::MaterialPropertyGroup* group = tesmo::as_property_group(*binding);
    if (!group) return;
    const tesmo::MaterialProperty* property = group->property_ref("emissionStrength");
    if (!property) return;
    // A property stored as another type than Vector3 is left alone.
    const auto* emission = std::get_if<tesmo::Vector3>(property);
    if (!emission) return;
    (void)material.set_property("emissionStrength", adjusted_emission(model_name, *emission));
  });
}

void set_decal_layer(const ModelResource& model) {
  for_each_material(model, [](tesmo::Material& material) { (void)material.set_property("layerIndex", uint32_t{1}); });
}

}  // namespace ravonta
