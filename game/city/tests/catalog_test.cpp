// The asset catalogue over the generated assets and over small hand-made folders: the name
// lists, the car kinds, metadata, failures and the summary line; and the shadow texture.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "game/city/tests/city_fixture.hpp"
#include "resource/testing/fakes.hpp"
#include "texture/texture_data.hpp"

namespace ravonta::test {

// Armed, the program's directory reading fails once, at the n-th ".glb" entry it meets, as an
// entry the file system cannot give would; that entry is passed over.
std::atomic<int> glb_entries_until_failure{0};
// Holds the name the hook below swallowed. Directory order is not fixed, so a test can't know
// beforehand which file will be hit and reads it here once the counter has come down to 0.
std::string failed_entry;

}  // namespace ravonta::test

// In front of the C library's own for the whole program, the standard library's listings too.
extern "C" struct dirent* readdir(DIR* dir) {
  using Readdir = struct dirent* (*)(DIR*);
  // RTLD_NEXT finds the definition that follows this one in the search order. Calling readdir by
  // name here would call this function again without end. The lookup runs once, on the first call.
  static const auto next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
  struct dirent* entry = next(dir);
  // The null check comes first because the name is read on the next line. A counter of 0 means
  // unarmed, so other tests see the plain listing.
  if (!entry || ravonta::test::glb_entries_until_failure.load() == 0) return entry;
  if (!std::string_view(entry->d_name).ends_with(".glb")) return entry;
  // Armed with 2, the first ".glb" entry lowers the counter to 1 and is handed on; the second
  // lowers it to 0 and fails. At 0 the check above lets everything through again, so there is one
  // failure per arming.
  if (--ravonta::test::glb_entries_until_failure > 0) return entry;
  ravonta::test::failed_entry = entry->d_name;
  // A null result means both end of listing and error, and only errno tells them apart. The real
  // call has already moved the stream on, so reading again gives the entry after the failed one.
  errno = EIO;
  return nullptr;
}

namespace ravonta {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Keeps the order of the rows, so comparisons against a list check the order of the kinds as well
// as their presence.
std::vector<ObstacleKind> kinds_of(const AssetCatalog& c) {
  std::vector<ObstacleKind> kinds;
  for (const CarKind& k : c.car_kinds) kinds.push_back(k.kind);
  return kinds;
}

TEST(AssetCatalog, TheGeneratedAssets) {
  // The capture has to exist before game_catalog(), which loads on its first call only; the
  // summary line would otherwise be gone.
  tesmo::test::LogCapture log;
  const AssetCatalog& c = test::game_catalog();
  EXPECT_EQ(c.models.size(), 80u);
  EXPECT_EQ(c.metas.size(), 80u) << "every generated model has a metadata file that parses";
  // A model that failed to load keeps its name in the map with an empty value, so the size alone
  // would not show a failure.
  EXPECT_TRUE(std::all_of(c.models.begin(), c.models.end(), [](const auto& m) { return m.second.has_value(); }));
  EXPECT_EQ(kinds_of(c), (std::vector<ObstacleKind>{ObstacleKind::Taxi, ObstacleKind::Suv, ObstacleKind::Sedan,
                                                      ObstacleKind::Bus}));
  for (const CarKind& k : c.car_kinds) EXPECT_TRUE(k.model);
  EXPECT_TRUE(c.board_model && c.rider_model && c.shadow_texture);
  EXPECT_EQ(c.uppers_plain, (std::vector<std::string>{"upper_concrete", "upper_office_glass", "upper_plain_a",
                                                      "upper_plain_b"}));
  EXPECT_EQ(c.uppers_signs, (std::vector<std::string>{"upper_billboard", "upper_midrise_neon", "upper_neon_blade",
                                                      "upper_screen"}));
  EXPECT_EQ(c.uppers_facades, (std::vector<std::string>{"upper_brownstone", "upper_tenement", "upper_uptown_deco",
                                                        "upper_walkup"}));
  EXPECT_EQ(c.shops.size(), 19u);
  EXPECT_TRUE(std::is_sorted(c.shops.begin(), c.shops.end()));
  EXPECT_EQ(c.plots.size(), 5u);
  EXPECT_EQ(c.trees.size(), 4u);
  // What the city reads of the metadata is there: shop heights and the skate park's features.
  ASSERT_TRUE(c.meta("shop_bank") && c.meta("shop_bank")->height);
  EXPECT_FALSE(c.meta("skatepark")->ramps.empty());
  for (int n = 0; n < 6; ++n) EXPECT_TRUE(c.model("tower" + std::to_string(n)));
  for (std::string_view name : {"inter", "sub_inter", "street", "sub_ave", "street_x", "sub_street", "signal",
                                "hydrant", "cone", "barrier", "lamp", "slice", "alley", "alley_fence", "dumpster",
                                "trash_bags", "skatepark", "park_playground", "park_court", "stripmall",
                                "gas_station", "tunnel_cut", "tunnel_down", "tunnel_flat", "bridge_deck",
                                "bridge_pylon", "water", "seawall"})
    EXPECT_TRUE(c.model(name)) << name;
  if (log.count("RAVONTA assets:") == 1) {  // the first test to load the catalogue sees its line
    EXPECT_TRUE(log.has("[INFO]: RAVONTA assets: 80 models, 19 shops, uppers 4/4/4, 5 lots, 4 trees"));
    for (const std::string& line : log.lines()) EXPECT_FALSE(line.starts_with("[ERROR]")) << line;
  }
}

TEST(AssetCatalog, HandMadeFolder) {
  test::Loading loading;
  tesmo::test::ScratchFolder scratch;
  const fs::path assets = fs::path(scratch.path()) / "assets";
  const fs::path game = fs::path(TESMO_ASSETS_PARENT_DIR) / "assets";
  fs::create_directories(assets / "sfx");
  fs::create_directories(assets / "dir.glb");  // a folder with the extension still names a model
  fs::copy(game / "textures", assets / "textures");  // what the models' images refer to
  fs::copy_file(game / "bus.glb", assets / "bus.glb");
  fs::copy_file(game / "cone.glb", assets / "b.glb");
  // The capital S tests that the shop prefix is case-sensitive: this loads as a model, yet the
  // shop list below stays empty.
  fs::copy_file(game / "cone.glb", assets / "Shop_a.glb");
  // An upper-case extension does not count, so no model "a" may appear, and a.json further down is
  // left without a partner.
  fs::copy_file(game / "cone.glb", assets / "a.GLB");
  // The name holds both a sign word and a facade word. It must land in one list only, the facades.
  fs::copy_file(game / "cone.glb", assets / "upper_neon_walkup.glb");
  write(assets / "suv.glb", "not a model");
  write(assets / "b.json", "{}");
  write(assets / "suv.json", R"({"height": 2})");
  // The value is missing where the closing brace stands, which is the 12th character; the expected
  // error names that column.
  write(assets / "bus.json", "{\"height\": }");
  write(assets / "a.json", "{}");  // a metadata file without its model is never read
  tesmo::test::LogCapture log;
  const AssetCatalog c = load_assets(loading.manager);

  EXPECT_EQ(kinds_of(c), (std::vector<ObstacleKind>{ObstacleKind::Taxi, ObstacleKind::Suv, ObstacleKind::Bus}));
  EXPECT_FALSE(c.car_kinds[0].model) << "the taxi row is there without a model";
  EXPECT_FALSE(c.car_kinds[1].model) << "a model that failed still makes its row present";
  EXPECT_TRUE(c.car_kinds[2].model);
  std::vector<std::string> names;
  for (const auto& [name, model] : c.models) names.push_back(name);
  // The map sorts by byte value, so the capital S comes before the lower-case names. The two
  // failed models, dir and suv, are listed too and count among the 6 of the summary.
  EXPECT_EQ(names, (std::vector<std::string>{"Shop_a", "b", "bus", "dir", "suv", "upper_neon_walkup"}));
  EXPECT_TRUE(c.shops.empty());
  EXPECT_EQ(c.uppers_facades, (std::vector<std::string>{"upper_neon_walkup"}));
  // Only b and suv remain: bus.json does not parse and a.json has no model.
  EXPECT_EQ(c.metas.size(), 2u);
  EXPECT_EQ(c.metas.at("b"), Meta{});
  EXPECT_EQ(c.metas.at("suv").height, 2.0f) << "a failed model's metadata is still read";
  EXPECT_EQ(log.count("[ERROR]: RAVONTA: could not load assets/suv.glb: "), 1u);
  EXPECT_EQ(log.count("[ERROR]: RAVONTA: could not load assets/dir.glb: "), 1u);
  EXPECT_TRUE(log.has("[ERROR]: RAVONTA: bad assets/bus.json: expected value at line 1 column 12"));
  EXPECT_TRUE(log.has("[INFO]: RAVONTA assets: 6 models, 0 shops, uppers 0/0/1, 0 lots, 0 trees"));
}

TEST(AssetCatalog, AnEntryThatCannotBeReadIsSkipped) {
  test::Loading loading;
  tesmo::test::ScratchFolder scratch;
  fs::create_directories("assets");
  // Files that fail to load are enough here, since a failed model still puts its name into the
  // catalogue.
  for (const char* name : {"a", "b", "c", "d"}) write(fs::path("assets") / (std::string(name) + ".glb"), "not a model");
  test::glb_entries_until_failure = 2;
  const AssetCatalog c = load_assets(loading.manager);
  // Without this stop the test could pass or fail for the wrong reason if the hook was never
  // reached. A counter of 0 also leaves it unarmed for the tests that follow.
  ASSERT_EQ(test::glb_entries_until_failure.load(), 0) << "the listing went past the failure";
  std::vector<std::string> names;
  for (const auto& [name, model] : c.models) names.push_back(name + ".glb");
  std::vector<std::string> want = {"a.glb", "b.glb", "c.glb", "d.glb"};
  std::erase(want, test::failed_entry);
  EXPECT_EQ(names, want);
}

TEST(AssetCatalog, MissingFolder) {
  test::Loading loading;
  tesmo::test::ScratchFolder scratch;
  tesmo::test::LogCapture log;
  const AssetCatalog c = load_assets(loading.manager);
  // The taxi row exists even with no folder at all, so the list of kinds is not empty.
  ASSERT_EQ(c.car_kinds.size(), 1u);
  EXPECT_EQ(c.car_kinds[0].kind, ObstacleKind::Taxi);
  EXPECT_FALSE(c.car_kinds[0].model);
  EXPECT_TRUE(c.models.empty() && c.metas.empty());
  EXPECT_FALSE(c.board_model || c.rider_model);
  // The shadow is computed in code and so does not depend on the folder.
  EXPECT_TRUE(c.shadow_texture);
  EXPECT_TRUE(log.has("[INFO]: RAVONTA assets: 0 models, 0 shops, uppers 0/0/0, 0 lots, 0 trees"));
}

TEST(AssetCatalog, ShadowTexture) {
  const std::vector<uint8_t> p = shadow_pixels();
  ASSERT_EQ(p.size(), 64u * 64u * 4u);
  // Four bytes per pixel, row by row, with alpha last: row 32, column 32 is byte (32 * 64 + 32) *
  // 4 + 3 = 8323.
  auto alpha = [&](int r, int c) { return p[static_cast<size_t>((r * 64 + c) * 4 + 3)]; };
  EXPECT_EQ(alpha(32, 32), 209);
  EXPECT_EQ(alpha(0, 0), 0);
  // The full-strength core is symmetric about 31.5: columns 14 to 49 here and rows 12 to 51 below,
  // so it is slightly longer down the rows.
  for (int c = 14; c <= 49; ++c) EXPECT_EQ(alpha(32, c), 209) << c;
  EXPECT_EQ(alpha(32, 0), 0);
  for (int r = 12; r <= 51; ++r) EXPECT_EQ(alpha(r, 32), 209) << r;
  EXPECT_EQ(alpha(0, 32), 8);
  // The OR of the three colour bytes is 0 only when each of them is, so every pixel is black and
  // alpha alone shapes the shadow.
  for (size_t i = 0; i < p.size(); i += 4) ASSERT_EQ(p[i] | p[i + 1] | p[i + 2], 0);

  const tesmo::TextureResource texture = make_shadow_texture();
  ASSERT_TRUE(texture.is_ok());
  EXPECT_EQ(texture.data_ref()->kind, tesmo::TextureKind(tesmo::TextureKind::Rectangle{64, 64}));
  // Each call makes a resource with its own identity, so a caller that wants to share the texture
  // has to keep the first one.
  EXPECT_NE(make_shadow_texture().resource_uuid(), texture.resource_uuid());
}

}  // namespace
}  // namespace ravonta
