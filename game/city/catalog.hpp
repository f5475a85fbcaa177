// The game's models: every "assets/<name>.glb" with its metadata, the name lists the city picks
// from, the car kinds and the soft shadow texture. Built once at start-up; read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/city/cell.hpp"
#include "game/city/meta.hpp"
#include "resource/manager.hpp"

namespace ravonta {

struct CarKind {
  std::optional<ModelResource> model;
  float half_width = 0;
  float half_length = 0;
  float weight = 0;  // relative frequency in traffic
  ObstacleKind kind = ObstacleKind::Taxi;
};

struct AssetCatalog {
  std::vector<CarKind> car_kinds;
  // Name lists in ascending byte order.
  std::vector<std::string> shops;           // "shop_..."
  std::vector<std::string> uppers_plain;    // "upper_..." without a facade or sign word
  std::vector<std::string> uppers_signs;    // "upper_..." with a sign word and no facade word
  std::vector<std::string> uppers_facades;  // "upper_..." with a facade word
  std::vector<std::string> plots;           // "lot_..."
  std::vector<std::string> trees;           // "tree_..."
  // Every listed model file; none where it failed to load.
  std::map<std::string, std::optional<ModelResource>, std::less<>> models;
  std::map<std::string, Meta, std::less<>> metas;
  std::optional<ModelResource> board_model;  // "onewheel"
  std::optional<ModelResource> rider_model;  // "rider"
  // Always set by load_assets; a hand-made catalogue may go without.
  std::optional<tesmo::TextureResource> shadow_texture;

  // The loaded model of that name, or nothing.
  const ModelResource* model(std::string_view name) const;
  // The metadata of that name, or nothing.
  const Meta* meta(std::string_view name) const;
};

// Lists "assets" under the working directory, loads every model (all requests go out before the
// first wait, so they load in parallel on the task pool) and its metadata, adjusts the models'
// materials and writes one summary line. Problems are logged with "RAVONTA: " and never stop it.
AssetCatalog load_assets(const tesmo::ResourceManager& manager);

// The rows of the car kinds for a set of model names: the taxi always, the suv, sedan and bus
// when their names are present.
std::vector<CarKind> build_car_kinds(const std::map<std::string, std::optional<ModelResource>, std::less<>>& models);
// Puts every "upper_" name of the sorted list into its style list.
void sort_uppers(const std::vector<std::string>& names, AssetCatalog& catalog);
// The 64 x 64 RGBA8 pixels of the soft shadow: black, fading out towards the edges.
std::vector<uint8_t> shadow_pixels();
tesmo::TextureResource make_shadow_texture();

}  // namespace ravonta
