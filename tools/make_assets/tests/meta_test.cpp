// The metadata files: each follows the game's record format, and what it says fits its model
// (boxes within the footprint, ledges that grind, ramps that carry their parameters, lights
// with sane values, heights where shops and uppers stack).
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "tools/make_assets/tests/glb_file.hpp"
#include "tools/make_assets/tests/meta_check.hpp"

namespace make_assets::testing {
namespace {

std::string meta_text(const std::string& name) {
  const auto bytes = read_file(assets_dir() / (name + ".json"));
  return std::string(bytes.begin(), bytes.end());
}

// The checker itself must refuse what the game refuses, or the file checks below prove nothing.
TEST(MetaFormat, CheckerFollowsTheGamesRules) {
  const std::pair<const char*, bool> cases[] = {
      {"{}", true},
      {"[]", true},
      {"[[2, 3], 5]", true},
      {"{\"obstacles\": [[1, 2, 3, 4]]}", true},
      {"{\"lights\": [{\"x\": 1, \"y\": 2, \"z\": 3}]}", true},
      {"{\"footprint\": null, \"height\": null}", true},
      {"{\"obstacles\": [[1, 2, 3]]}", false},
      {"{\"obstacles\": [[1, 2, 3, 4, 5, 6]]}", false},
      {"{\"obstacles\": [{\"x\": 1, \"z\": 2, \"hx\": 3}]}", false},
      {"{\"obstacles\": null}", false},
      {"{\"footprint\": [1]}", false},
      {"{\"height\": 1, \"height\": 2}", false},
      {"{\"height\": null, \"height\": 2}", false},
      {"{\"height\": \"5\"}", false},
      {"{\"lights\": [{\"x\": 1, \"y\": 2, \"z\": 3, \"color\": [1, 2]}]}", false},
      {"{} {}", false},
      {"\xEF\xBB\xBF{}", false},
      {"{\"ramps\": [1, \"a\", {\"type\": 2}]}", true},
      {"{\"ramps\": [1, \"a\"]", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(check_meta(text).empty(), valid) << check_meta(text);
  }
}

TEST(MetaFormat, EveryModelHasAValidRecord) {
  const auto names = model_names();
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(assets_dir() / (name + ".json")));
    const std::string text = meta_text(name);
    EXPECT_EQ(check_meta(text), "");
    const auto meta = normalised_meta(text);
    // Every record tells the model's size.
    EXPECT_TRUE(meta["footprint"].is_array());
    EXPECT_TRUE(meta["height"].is_number());
  }
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TEST(MetaMeaning, BoxesLightsAndRampsFitTheirModels) {
  for (const auto& name : model_names()) {
    SCOPED_TRACE(name);
    const auto meta = normalised_meta(meta_text(name));
    tesmo::Vector3 lo, hi;
    load_model(name).bounds(lo, hi);
    // Boxes stand on what the model shows, not beside it.
    for (const auto& b : meta["obstacles"]) {
      const double x = b["x"].get<double>(), z = b["z"].get<double>(), hx = b["hx"].get<double>(), hz = b["hz"].get<double>();
      EXPECT_GT(hx, 0.0);
      EXPECT_GT(hz, 0.0);
      EXPECT_GT(b["top"].get<double>(), 0.0);
      EXPECT_GE(x - hx, lo.x - 0.5);
      EXPECT_LE(x + hx, hi.x + 0.5);
      EXPECT_GE(z - hz, lo.z - 0.5);
      EXPECT_LE(z + hz, hi.z + 0.5);
      EXPECT_LE(b["top"].get<double>(), hi.y + 0.5);
    }
    for (const auto& l : meta["lights"]) {
      for (const auto& c : l["color"]) {
        EXPECT_GE(c.get<double>(), 0.0);
        EXPECT_LE(c.get<double>(), 255.0);
      }
      EXPECT_GT(l["intensity"].get<double>(), 0.0);
      EXPECT_GT(l["radius"].get<double>(), 0.0);
      EXPECT_GT(l["y"].get<double>(), -20.0);
    }
    for (const auto& r : meta["ramps"]) {
      ASSERT_TRUE(r.is_object());
      const std::string type = r.value("type", "");
      std::vector<const char*> need = {"x", "z"};
      if (type == "funbox") need.insert(need.end(), {"ramp", "h"});
      if (type == "bowl") need.insert(need.end(), {"r", "depth"});
      if (type == "kicker") need.insert(need.end(), {"dx", "dz", "len", "w", "h"});
      if (type == "ledge") need.insert(need.end(), {"hx", "hz", "h"});
      ASSERT_TRUE(type == "funbox" || type == "bowl" || type == "kicker" || type == "ledge") << type;
      for (const char* k : need) EXPECT_TRUE(r.contains(k) && r[k].is_number()) << type << " lacks " << k;
      if (type == "funbox") {
        ASSERT_TRUE(r["top"].is_array() && r["top"].size() >= 2 && r["top"][0].is_number() && r["top"][1].is_number());
      }
      if (type == "ledge") {
        // A ledge the rider can grind: low enough, long enough, narrow enough.
        const double wx = 2 * r["hx"].get<double>(), wz = 2 * r["hz"].get<double>();
        EXPECT_LT(0.11 + r["h"].get<double>(), 1.7);
        EXPECT_GE(std::max(wx, wz), 1.2);
        EXPECT_LE(std::min(wx, wz), 1.4);
      }
    }
  }
}

TEST(MetaMeaning, ShopsAndUppersGiveTheirStackingHeight) {
  for (const auto& name : model_names()) {
    if (!starts_with(name, "shop_") && !starts_with(name, "upper_")) continue;
    SCOPED_TRACE(name);
    const auto meta = normalised_meta(meta_text(name));
    ASSERT_TRUE(meta["height"].is_number());
    const double h = meta["height"].get<double>();
    if (starts_with(name, "shop_")) {
      EXPECT_GE(h, 4.0);
      EXPECT_LE(h, 8.0);
    } else {
      EXPECT_GE(h, 8.0);
      EXPECT_LE(h, 32.0);
    }
    EXPECT_EQ(meta["footprint"], nlohmann::json::array({16, 20}));
  }
}

TEST(MetaMeaning, TheSkateParkShapesItsGroundWithItsOwnRamps) {
  const auto meta = normalised_meta(meta_text("skatepark"));
  int funboxes = 0, bowls = 0, kickers = 0;
  for (const auto& r : meta["ramps"]) {
    funboxes += r["type"] == "funbox";
    bowls += r["type"] == "bowl";
    kickers += r["type"] == "kicker";
  }
  EXPECT_GE(funboxes, 1);
  EXPECT_GE(bowls, 1);
  EXPECT_GE(kickers, 1);
  // The city hangs slices 2.3 m up over the park's centre: a rider on a 1 m funbox top reaches
  // them (the pickup reach is 1.1 m from 0.9 m above the board).
  for (const auto& r : meta["ramps"]) {
    if (r["type"] == "funbox") {
      EXPECT_NEAR(r["h"].get<double>(), 1.0, 0.5);
    }
  }
}

}  // namespace
}  // namespace make_assets::testing
