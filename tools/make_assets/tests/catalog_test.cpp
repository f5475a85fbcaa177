// What the game looks up in the folder: the models it names, the name groups it forms by
// prefix and word, the nodes it finds by name, and the sizes it assumes (car boxes, shop and
// tower footprints, block-sized plots); and nothing else lying in the folder.
#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "tools/make_assets/tests/glb_file.hpp"

namespace make_assets::testing {
namespace {

namespace fs = std::filesystem;

bool has(const std::vector<std::string>& names, const std::string& n) {
  return std::binary_search(names.begin(), names.end(), n);
}

bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool contains(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

TEST(Catalog, EveryModelTheCityPlacesExists) {
  const auto names = model_names();
  for (const char* n :
       {"inter", "sub_inter", "street", "sub_ave", "street_x", "sub_street", "signal", "hydrant", "cone", "barrier",
        "lamp", "alley", "alley_fence", "skatepark", "park_playground", "park_court", "stripmall", "gas_station",
        "tunnel_cut", "tunnel_down", "tunnel_flat", "bridge_deck", "bridge_pylon", "water", "seawall", "dumpster",
        "trash_bags", "slice", "taxi", "suv", "sedan", "bus", "onewheel", "rider", "tower0", "tower1", "tower2",
        "tower3", "tower4", "tower5"}) {
    EXPECT_TRUE(has(names, n)) << n;
  }
}

TEST(Catalog, NameGroupsAreFilledAndEveryDistrictFindsItsShops) {
  const auto names = model_names();
  std::vector<std::string> shops, plain, signs, facades, lots, trees;
  for (const auto& n : names) {
    if (starts_with(n, "shop_")) shops.push_back(n);
    if (starts_with(n, "lot_")) lots.push_back(n);
    if (starts_with(n, "tree_")) trees.push_back(n);
    if (!starts_with(n, "upper_")) continue;
    const bool facade = contains(n, "walkup") || contains(n, "brown") || contains(n, "uptown") || contains(n, "tenement");
    const bool sign = contains(n, "neon") || contains(n, "mid") || contains(n, "screen") || contains(n, "billboard");
    (facade ? facades : sign ? signs : plain).push_back(n);
  }
  EXPECT_GE(shops.size(), 8u);
  EXPECT_GE(plain.size(), 2u);
  EXPECT_GE(signs.size(), 2u);
  EXPECT_GE(facades.size(), 2u);
  EXPECT_GE(lots.size(), 3u);
  EXPECT_GE(trees.size(), 2u);
  const std::vector<std::vector<const char*>> words = {
      {"bank", "coffee", "pharmacy", "deli", "diner", "lobby", "salad", "electronics"},
      {"theater", "theatre", "bar", "noodle", "pizza", "electronics", "souvenir", "diner"},
      {"bodega", "laundromat", "barber", "pizza", "hardware", "deli", "nail", "chicken"}};
  for (const auto& district : words) {
    // Not every word needs a shop, but each district's list finds nearly all of its trades.
    size_t found = 0;
    for (const char* w : district) {
      found += std::any_of(shops.begin(), shops.end(), [&](const std::string& s) { return contains(s, w); });
    }
    EXPECT_GE(found, 7u);
  }
  // The name tests are case-sensitive: nothing may look like a group in another case.
  for (const auto& n : names) {
    std::string lower = n;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower, n);
  }
}

TEST(Catalog, TheFolderHoldsOnlyWhatTheGameReads) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(assets_dir(), ec)) {
    const auto p = e.path();
    if (e.is_directory()) {
      EXPECT_TRUE(p.filename() == "sfx" || p.filename() == "music" || p.filename() == "textures") << p;
      continue;
    }
    const auto ext = p.extension();
    EXPECT_TRUE(ext == ".glb" || ext == ".json") << p;
    // Every metadata file has its model (one without would never be read).
    if (ext == ".json") {
      EXPECT_TRUE(fs::exists(fs::path(p).replace_extension(".glb"))) << p;
    }
  }
  // Textures come in pairs: the image and the import options it is loaded with.
  for (const auto& e : fs::directory_iterator(assets_dir() / "textures", ec)) {
    const auto p = e.path();
    const auto ext = p.extension();
    EXPECT_TRUE(ext == ".png" || ext == ".options") << p;
    if (ext == ".png") { EXPECT_TRUE(fs::exists(p.string() + ".options")) << p; }
    if (ext == ".options") { EXPECT_TRUE(fs::exists(fs::path(p).replace_extension(""))) << p; }
  }
}

TEST(Catalog, ModelsFitTheBoxesTheCityGivesThem) {
  struct Fit {
    std::string name;
    float hx, hz, tolerance;  // half extents the model must keep within
  };
  std::vector<Fit> fits = {{"taxi", 0.95f, 2.4f, 0.1f}, {"suv", 1.0f, 2.6f, 0.1f}, {"sedan", 0.93f, 2.4f, 0.1f},
                           {"bus", 1.3f, 6.3f, 0.1f},   {"barrier", 1.2f, 0.25f, 0.05f}, {"dumpster", 0.65f, 1.0f, 0.05f},
                           {"hydrant", 0.25f, 0.25f, 0.0f}, {"cone", 0.22f, 0.22f, 0.0f}, {"trash_bags", 0.6f, 0.45f, 0.05f},
                           {"alley_fence", 3.0f, 0.15f, 0.1f}};
  const float towers[6][2] = {{14, 18}, {16, 20}, {12, 16}, {15, 19}, {14, 14}, {13, 18}};
  for (int i = 0; i < 6; ++i) fits.push_back({"tower" + std::to_string(i), towers[i][0] / 2, towers[i][1] / 2, 2.7f});
  for (const auto& n : model_names()) {
    if (starts_with(n, "shop_") || starts_with(n, "upper_")) fits.push_back({n, 8.0f, 10.0f, 2.7f});
    if (starts_with(n, "lot_")) fits.push_back({n, 10.0f, 10.425f, 0.5f});
  }
  for (const char* plot : {"skatepark", "park_playground", "park_court", "stripmall", "gas_station", "alley"}) {
    fits.push_back({plot, 41.7f, 20.0f, 0.0f});
  }
  for (const auto& f : fits) {
    SCOPED_TRACE(f.name);
    tesmo::Vector3 lo, hi;
    load_model(f.name).bounds(lo, hi);
    EXPECT_LE(std::max(-lo.x, hi.x), f.hx + f.tolerance);
    EXPECT_LE(std::max(-lo.z, hi.z), f.hz + f.tolerance);
  }
  // Towers, shops and uppers fill their footprint where the city puts its wall.
  for (int i = 0; i < 6; ++i) {
    tesmo::Vector3 lo, hi;
    load_model("tower" + std::to_string(i)).bounds(lo, hi);
    EXPECT_GE(hi.y, 90.0f);
    EXPECT_NEAR(-lo.z, towers[i][1] / 2, 0.5f);
  }
}

TEST(Catalog, GroundModelsLieAtStreetAndKerbHeight) {
  // The ride's ground is 0 on streets and 0.11 beside them; the pieces carry nothing higher
  // than a kerb, paint or a grate that the rider could hit without a box to hit.
  for (const char* name : {"street", "street_x", "inter", "sub_ave", "sub_street", "sub_inter", "alley"}) {
    SCOPED_TRACE(name);
    const GlbFile glb = load_model(name);
    tesmo::Vector3 lo, hi;
    glb.bounds(lo, hi);
    EXPECT_GE(hi.y, 0.11f);
    EXPECT_LE(hi.y, 0.2f);
    EXPECT_GE(lo.y, -0.25f);
  }
}

TEST(Catalog, TheSignalHasItsLampNodes) {
  const GlbFile glb = load_model("signal");
  for (const char* n : {"signal_red", "signal_green"}) {
    const int node = glb.node(n);
    ASSERT_GE(node, 0) << n;
    ASSERT_TRUE(glb.json["nodes"][node].contains("mesh")) << n;
    // The lamp is a descendant of the model's root.
    const int root = glb.json["scenes"][0]["nodes"][0];
    bool below = false;
    for (const auto& c : glb.json["nodes"][root]["children"]) below = below || c.get<int>() == node;
    EXPECT_TRUE(below) << n;
  }
}

}  // namespace
}  // namespace make_assets::testing
