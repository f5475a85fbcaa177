/*
 * Compares the registry that the scene module builds with a separately kept table of node kinds,
 * in content and in order. It then creates nodes by their identifiers and checks that registering
 * a kind twice ends the process.
 */
#include "scene/graph/node_registry.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "scene/pivot.hpp"
#include "scene/testing/node_kind_table.hpp"

namespace tesmo {
namespace {

// The scene module registers every listed kind but the two of the animation module, which sits
// above it, and in the listed order.
TEST(NodeTypeRegistry, BuildRegistersTheSceneKindsAsListed) {
  NodeTypeRegistry registry = NodeTypeRegistry::build();
  std::vector<std::string_view> expected;
  for (const testing::ListedNodeKind& row : testing::listed_engine_node_kinds())
    if (!row.type_path.starts_with("tesmo_impl::scene::animation::")) expected.push_back(row.type_path);
  // Guards the filter above: a renamed path prefix would otherwise change what is expected without
  // notice.
  ASSERT_EQ(expected.size(), 23u);

  std::vector<std::string_view> registered;
  for (const testing::ListedNodeKind* row : testing::expect_registry_as_listed(registry))
    registered.push_back(row->type_path);
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(registry.len(), expected.size());
}

TEST(NodeTypeRegistry, TryCreateMakesTheKindOrNothing) {
  NodeTypeRegistry registry = NodeTypeRegistry::build();
  const size_t before = registry.len();
  for (const testing::ListedNodeKind& row : testing::listed_engine_node_kinds()) {
    const Uuid uuid = Uuid::parse(row.uuid).value();
    std::optional<Node> made = registry.try_create(uuid);
    // Creation succeeds exactly for registered kinds, so the animation kinds in the table must
    // yield nothing here.
    ASSERT_EQ(made.has_value(), registry.contains(uuid)) << row.type_path;
    if (made) { EXPECT_EQ((*made)->kind_uuid(), uuid); }
  }
  std::optional<Node> pivot = registry.try_create(Pivot::KIND_UUID);
  ASSERT_TRUE(pivot);
  EXPECT_NE(pivot->cast<Pivot>(), nullptr);
  for (Uuid unknown : {Uuid::nil(), Uuid::new_v4()}) EXPECT_FALSE(registry.try_create(unknown)) << unknown.to_string();
  // Asking for unknown identifiers must not add entries.
  EXPECT_EQ(registry.len(), before);
}

// The built registry already holds the pivot, so this add collides. The registry is built inside
// the death statement, which keeps the abort in the child process.
TEST(NodeTypeRegistryDeathTest, MisuseStops) {
  EXPECT_DEATH(
      {
        NodeTypeRegistry registry = NodeTypeRegistry::build();
        registry.add(Pivot::KIND_UUID, NodeConstructor{{}, new_default_pivot, "", "tesmo-impl"});
      },
      "assertion failed: previous.is_none\\(\\)");
}

}  // namespace
}  // namespace tesmo
