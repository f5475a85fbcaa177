// Damaged input never crashes: every truncation and many byte flips of valid files either load
// or give an error, and whatever loads can be visited and saved again.
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "core/visitor/visit.hpp"

namespace damage_test {
struct Item {
  std::string label;
  glm::vec3 position{};
  std::optional<double> weight;
};
struct Scene {
  std::vector<Item> items;
  std::map<uint32_t, std::string> names;
  std::array<float, 3> fractions{};
  tesmo::Pool<Item> pool;
  tesmo::Handle<Item> current;
  std::vector<uint8_t> bytes;
  tesmo::Uuid id;
};
}  // namespace damage_test

using damage_test::Item;
using damage_test::Scene;
TESMO_DESCRIBE(Item, "damage_test::Item", "tesmo-test", "", TESMO_FIELD(label), TESMO_FIELD(position),
               TESMO_FIELD(weight))
TESMO_DESCRIBE(Scene, "damage_test::Scene", "tesmo-test", "", TESMO_FIELD(items), TESMO_FIELD(names),
               TESMO_FIELD(fractions), TESMO_FIELD(pool), TESMO_FIELD(current), TESMO_FIELD(bytes),
               TESMO_FIELD(id))
// The generic visits of these types, which have no reflection tables.
TESMO_DESCRIBED_VISIT(Item)
TESMO_DESCRIBED_VISIT(Scene)

namespace tesmo {
namespace {

Visitor sample() {
  Scene scene;
  scene.items = {{"a\\", {1, 2, 3}, 0.5}, {"b\"c\n", {}, std::nullopt}};
  scene.names = {{1, "one"}, {2, "two"}};
  scene.fractions = {0.25f, 0.5f, 1};
  auto first = scene.pool.spawn(Item{"p", {}, 1.0});
  scene.pool.spawn(Item{"q", {}, {}});
  scene.pool.free(first);
  scene.current = Handle<Item>(1, 1);
  scene.bytes = {1, 2, 3, 4, 5};
  scene.id = Uuid::from_u128(1, 2);
  Visitor w;
  EXPECT_TRUE(visit(scene, "Scene", w));
  std::vector<uint8_t> raw = {9, 9};
  EXPECT_TRUE(visit_byte_storage(raw, "Raw", w));
  return w;
}

// Loads damaged bytes; what loads is visited and written again, none of which may crash.
bool exercise(std::span<const uint8_t> bytes) {
  auto loaded = load_from_bytes(bytes);
  if (loaded.is_err()) {
    EXPECT_FALSE(loaded.error().to_string().empty());
    return false;
  }
  Scene scene;
  (void)visit(scene, "Scene", *loaded);
  std::vector<uint8_t> raw;
  (void)visit_byte_storage(raw, "Raw", *loaded);
  // A pool read from damaged bytes must stay usable.
  auto h = scene.pool.spawn(Item{});
  EXPECT_TRUE(scene.pool.is_valid(h));
  (void)save_ascii_to_string(*loaded);
  (void)save_binary_to_vec(*loaded);
  return true;
}

TEST(DamagedInput, TruncationAtEveryLength) {
  Visitor v = sample();
  std::vector<uint8_t> binary = save_binary_to_vec(v).value();
  for (size_t n = 0; n < binary.size(); ++n)
    EXPECT_FALSE(exercise(std::span(binary).first(n))) << "binary prefix " << n;
  EXPECT_TRUE(exercise(binary));

  std::string text = save_ascii_to_string(v);
  std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  size_t last_brace = text.rfind('}');
  for (size_t n = 0; n < text.size(); ++n) {
    bool loaded = exercise(all.first(n));
    if (n <= last_brace) {
      EXPECT_FALSE(loaded) << "text prefix " << n;
    }
  }
  EXPECT_TRUE(exercise(all));
}

TEST(DamagedInput, FlippedBytes) {
  Visitor v = sample();
  std::vector<uint8_t> binary = save_binary_to_vec(v).value();
  std::string text = save_ascii_to_string(v);
  std::vector<uint8_t> text_bytes(text.begin(), text.end());
  for (auto* original : {&binary, &text_bytes}) {
    for (size_t at = 0; at < original->size(); ++at) {
      for (uint8_t replacement : {uint8_t(original->at(at) ^ 0xff), uint8_t(0), uint8_t(0x7f),
                                  uint8_t('{'), uint8_t('}'), uint8_t(';'), uint8_t('>')}) {
        std::vector<uint8_t> damaged = *original;
        damaged[at] = replacement;
        exercise(damaged);
      }
    }
  }
}

// A list of records stored alike is read by their shape, with the room for each record checked
// at once: cut short or with a byte changed anywhere in it, it loads or fails as any input does.
TEST(DamagedInput, RecordsOfOneShape) {
  Scene scene;
  for (int i = 0; i < 6; ++i)
    scene.items.push_back({"item " + std::to_string(i), {1.0f * i, 2, 3}, i % 2 ? std::optional<double>(i) : std::nullopt});
  Visitor w;
  ASSERT_TRUE(visit(scene, "Scene", w));
  std::vector<uint8_t> binary = save_binary_to_vec(w).value();
  for (size_t n = 0; n < binary.size(); ++n)
    EXPECT_FALSE(exercise(std::span(binary).first(n))) << "binary prefix " << n;
  for (size_t at = 0; at < binary.size(); ++at) {
    for (uint8_t replacement : {uint8_t(binary[at] ^ 0xff), uint8_t(binary[at] + 1), uint8_t(0x80)}) {
      std::vector<uint8_t> damaged = binary;
      damaged[at] = replacement;
      exercise(damaged);
    }
  }
  EXPECT_TRUE(exercise(binary));
}

TEST(DamagedInput, HugeCountsAreRefusedWithoutReserving) {
  // A region claiming 2^32-1 fields and a blob claiming 4 GiB, in a few bytes each.
  std::vector<uint8_t> many_fields = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 1, 0, 0, 0, 'R', 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(load_from_bytes(many_fields).error().kind(), VisitErrorKind::Io);
  std::vector<uint8_t> pod = {'T', 'B', 'A', 'F', 0, 0, 0, 0, 1, 0, 0, 0, 'R', 1, 0, 0, 0, 1, 0, 0, 0, 'x', 21,
                              0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(load_from_bytes(pod).error().kind(), VisitErrorKind::Io);
  std::string text = "TTAX:0;\n__ROOT__[]{P[]{Records[Length<u32:4294967295>]{}FreeStack[Length<u32:0>]{}}}";
  auto r = load_from_bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())).value();
  Pool<Item> pool;
  EXPECT_EQ(visit(pool, "P", r).error().kind(), VisitErrorKind::RegionDoesNotExist);
}

}  // namespace
}  // namespace tesmo
