// Adjustments made once to each loaded game model's materials: brighter emission, by a factor
// that depends on the model's name, and decal layer 1 for the ground models, so the game's
// shadow decals land on the ground and not on cars or buildings.
#pragma once

#include <string_view>

#include "core/math/types.hpp"
#include "game/city/cell.hpp"

namespace ravonta {

// The emission of a model of that name after the adjustment.
tesmo::Vector3 adjusted_emission(std::string_view model_name, tesmo::Vector3 emission);
// Streets, crossings, alleys, plots and the like.
bool is_ground_model(std::string_view model_name);

// Both change the model's materials in place, once per surface visited (a material two surfaces
// share is changed twice).
void adjust_emission(const ModelResource& model, std::string_view model_name);
void set_decal_layer(const ModelResource& model);

}  // namespace ravonta
