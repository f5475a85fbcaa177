/*
 * Turns the model files of the assets folder into the catalog the city is built from. The sorted
 * file names drive everything: each model is requested, waited for, paired with its optional .json
 * and adjusted, and then the names are sorted into groups by prefix and by the words in them. A
 * model that fails to load keeps its name in the catalog with an empty value, so the groups can
 * hold names for which the model lookup gives null. The soft shadow texture is computed here
 * instead of being read from a file.
 */
#include "game/city/catalog.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/task/task.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "resource/io.hpp"
#include "game/city/materials.hpp"
#include "texture/texture_kind.hpp"
#include "texture/pixel_kind.hpp"

namespace ravonta {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

// The model names of the folder, sorted by bytes; nothing when it cannot be listed. An entry the
// system cannot give is passed over; the listing goes on behind it (std::filesystem's iterator
// would end there).
std::vector<std::string> list_models(const char* folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder);
  if (!dir) return names;
  // After a failure the next read goes on behind the entry, or fails again where the directory
  // itself cannot be read: a second failure in a row ends the listing.
  int failures_in_a_row = 0;
  while (failures_in_a_row < 2) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It
    // leaves errno alone at the end, so an old value would pass for a failure.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno == 0) break;
      ++failures_in_a_row;
      continue;
    }
    failures_in_a_row = 0;
    const std::string_view file_name = entry->d_name;
    if (!tesmo::is_valid_utf8(file_name)) continue;
    constexpr std::string_view EXTENSION = ".glb";
    if (!file_name.ends_with(EXTENSION)) continue;
    names.emplace_back(file_name.substr(0, file_name.size() - EXTENSION.size()));
  }
  closedir(dir);
  // readdir promises no order; sorting gives the groups built from these names the same order on
  // every machine.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> read_text(const std::string& path) {
  // A folder in the file's place is no text (a stream would throw there).
  auto bytes = tesmo::FsResourceIo::read_all(path);
  if (bytes.is_err()) return std::nullopt;
  std::string text(bytes.value().begin(), bytes.value().end());
  if (!tesmo::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Gives a resource the poll that block_on drives. It holds only a reference, so the resource must
// outlive the wait.
struct WaitForLoad {
  const tesmo::UntypedResource& resource;
  auto poll(tesmo::Context& cx) { return resource.poll(cx); }
};

}  // namespace

// Null both for an unknown name and for a model that was listed but failed to load. The pointer
// leads into the map and holds only as long as its entry stays unchanged.
const ModelResource* AssetCatalog::model(std::string_view name) const {
  auto it = models.find(name);
  if (it == models.end() || !it->second) return nullptr;
  return &*it->second;
}

const Meta* AssetCatalog::meta(std::string_view name) const {
  auto it = metas.find(name);
  return it == metas.end() ? nullptr : &it->second;
}

// A kind without a file is left out, except the taxi, which stays with an empty model so that the
// list is never empty. A file that failed to load keeps its kind, also with an empty model. The
// weights add up to 1 only when all four are there; without the bus they make 0.90.
std::vector<CarKind> build_car_kinds(const std::map<std::string, std::optional<ModelResource>, std::less<>>& models) {
  struct Row {
    std::string_view name;
    float half_width, half_length, weight;
    ObstacleKind kind;
  };
  static constexpr Row ROWS[] = {{"taxi", 0.95f, 2.4f, 0.30f, ObstacleKind::Taxi},
                                 {"suv", 1.0f, 2.6f, 0.36f, ObstacleKind::Suv},
                                 {"sedan", 0.93f, 2.4f, 0.24f, ObstacleKind::Sedan},
                                 {"bus", 1.3f, 6.3f, 0.10f, ObstacleKind::Bus}};
  std::vector<CarKind> kinds;
  for (const Row& row : ROWS) {
    auto it = models.find(row.name);
    if (it == models.end() && row.kind != ObstacleKind::Taxi) continue;
    CarKind k;
    if (it != models.end()) k.model = it->second;
    k.half_width = row.half_width;
    k.half_length = row.half_length;
    k.weight = row.weight;
    k.kind = row.kind;
    kinds.push_back(std::move(k));
  }
  return kinds;
}

void sort_uppers(const std::vector<std::string>& names, AssetCatalog& catalog) {
  for (const std::string& name : names) {
    if (!starts_with(name, "upper_")) continue;
    // The first group that matches wins: "upper_brown_neon" goes to the facades, although "neon"
    // alone would make it a sign.
    if (contains_any(name, {"walkup", "brown", "uptown", "tenement"})) catalog.uppers_facades.push_back(name);
    else if (contains_any(name, {"neon", "mid", "screen", "billboard"})) catalog.uppers_signs.push_back(name);
    else catalog.uppers_plain.push_back(name);
  }
}

std::vector<uint8_t> shadow_pixels() {
  constexpr int SIZE = 64;
  std::vector<uint8_t> pixels(SIZE * SIZE * 4, 0);
  for (int r = 0; r < SIZE; ++r) {
    for (int c = 0; c < SIZE; ++c) {
      // The distance beyond a flat core, which reaches 0.55 of the half width and 0.62 of the half
      // height; inside it both parts are 0. In the middle the alpha is 0.82 * 255, cut to 209.
      // Halfway along the left edge it is 0, since 0.434 / 0.42 passes 1; halfway along the top
      // edge 0.364 / 0.42 still leaves 8.
      const float u = std::max(2.0f * std::fabs((static_cast<float>(c) + 0.5f) / 64.0f - 0.5f) - 0.55f, 0.0f);
      const float v = std::max(2.0f * std::fabs((static_cast<float>(r) + 0.5f) / 64.0f - 0.5f) - 0.62f, 0.0f);
      const float d = std::sqrt(u * u + v * v) / 0.42f;
      const float t = 1.0f - std::min(d, 1.0f);
      const float alpha = std::clamp(std::pow(t, 1.6f) * 0.82f * 255.0f, 0.0f, 255.0f);
      // Only the fourth byte of each pixel is written; the colour stays black and the alpha alone
      // draws the shadow.
      pixels[static_cast<size_t>((r * SIZE + c) * 4 + 3)] = static_cast<uint8_t>(alpha);
    }
  }
  return pixels;
}

tesmo::TextureResource make_shadow_texture() {
  auto texture = tesmo::texture_resource::from_bytes(tesmo::Uuid::new_v4(), tesmo::TextureKind::Rectangle{64, 64},
                                   tesmo::TexturePixelKind::RGBA8, shadow_pixels(), tesmo::ResourceKind::Embedded);
  // 64 x 64 x 4 bytes always match the kind.
  return std::move(*texture);
}

AssetCatalog load_assets(const tesmo::ResourceManager& manager) {
  AssetCatalog catalog;
  const std::vector<std::string> names = list_models("assets");

  // Points into the list of names, which must not change while the requests are being worked off.
  struct Requested {
    const std::string* name;
    tesmo::Result<ModelResource, std::string> resource;
  };
  std::vector<Requested> requested;
  requested.reserve(names.size());
  for (const std::string& name : names)
    requested.push_back({&name, manager.request<tesmo::Model>("assets/" + name + ".glb")});

  for (Requested& r : requested) {
    const std::string& name = *r.name;
    std::optional<ModelResource> model;
    if (r.resource.is_err()) {
      tesmo::Log::err(fmt::format("RAVONTA: could not load assets/{}.glb: {}", name, r.resource.error()));
    } else {
      auto loaded = tesmo::block_on(WaitForLoad{r.resource->untyped()});
      if (loaded.is_err()) {
        tesmo::Log::err(fmt::format("RAVONTA: could not load assets/{}.glb: {}", name, loaded.error().debug_text()));
      } else {
        model = *r.resource;
      }
    }
    // Read even when the model failed, so a name can have a meta without a model. A missing or
    // unreadable file passes silently; only text that does not parse is logged.
    if (std::optional<std::string> text = read_text("assets/" + name + ".json")) {
      auto meta = parse_meta(*text);
      if (meta.is_ok()) catalog.metas.emplace(name, std::move(*meta));
      else tesmo::Log::err(fmt::format("RAVONTA: bad assets/{}.json: {}", name, meta.error().message));
    }
    if (model) {
      adjust_emission(*model, name);
      if (is_ground_model(name)) set_decal_layer(*model);
    }
    // Entered even when empty: build_car_kinds tells a missing file from a failed load by this,
    // and the count in the closing log line includes the failed ones.
    catalog.models.emplace(name, std::move(model));
  }

  catalog.car_kinds = build_car_kinds(catalog.models);
  sort_uppers(names, catalog);
  if (const ModelResource* m = catalog.model("onewheel")) catalog.board_model = *m;
  if (const ModelResource* m = catalog.model("rider")) catalog.rider_model = *m;
  for (const std::string& name : names) {
    if (starts_with(name, "shop_")) catalog.shops.push_back(name);
    else if (starts_with(name, "lot_")) catalog.plots.push_back(name);
    else if (starts_with(name, "tree_")) catalog.trees.push_back(name);
  }
  catalog.shadow_texture = make_shadow_texture();
  tesmo::Log::info(fmt::format("RAVONTA assets: {} models, {} shops, uppers {}/{}/{}, {} lots, {} trees",
                               catalog.models.size(), catalog.shops.size(), catalog.uppers_plain.size(),
                               catalog.uppers_signs.size(), catalog.uppers_facades.size(), catalog.plots.size(),
                               catalog.trees.size()));
  return catalog;
}

}  // namespace ravonta
