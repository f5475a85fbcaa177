#include "scene/graph/node_registry.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/reflect/inheritance.hpp"
#include "resource/collect.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/base.hpp"
#include "scene/pivot.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

TEST(NodeKindTable, HoldsTheEngineKindsWithTheirVariants) {
  std::span<const NodeKindRow> rows = engine_node_kinds();
  ASSERT_EQ(rows.size(), 25u);
  std::set<Uuid> uuids;
  std::set<std::string_view> paths;
  size_t variants = 0;
  for (const NodeKindRow& row : rows) {
    uuids.insert(row.uuid);
    paths.insert(row.type_path);
    variants += row.variants.size();
    EXPECT_EQ(find_engine_node_kind(row.uuid), &row);
  }
  EXPECT_EQ(uuids.size(), 25u);
  EXPECT_EQ(paths.size(), 25u);
  EXPECT_EQ(variants, 35u);
  // The first byte of the first row, and the groups that are easy to get wrong.
  EXPECT_EQ(rows[0].uuid.to_string(), "2b1659ea-a116-4224-bcd4-7931e3ae3b40");
  EXPECT_EQ(find_engine_node_kind(Uuid::parse("7e0c138f-e371-4045-bd2c-ff5b165c7ee6").value())->group, "Light");
  EXPECT_EQ(find_engine_node_kind(Uuid::parse("198d3aca-433c-4ce1-bb25-3190699b757f").value())->group, "");
  EXPECT_EQ(find_engine_node_kind(Uuid::parse("8b210eff-97a4-494f-ba7a-a581d3f4a442").value())->group, "");
  EXPECT_EQ(find_engine_node_kind(Uuid::parse("caaf9d7b-bd74-48ce-b7cc-57e9dc65c2e6").value())->variants.size(), 6u);
  EXPECT_EQ(find_engine_node_kind(Uuid::parse("439d48f5-e3a3-4255-aa08-353c1ca42e3b").value())->variants.size(), 4u);
  EXPECT_EQ(find_engine_node_kind(Uuid::parse("b8d66eda-b69f-4c57-80ba-d76665573565").value())->variants[2].node_name,
            "Fixed Joint 2D");
  EXPECT_EQ(find_engine_node_kind(Uuid::nil()), nullptr);
}


ResourceSet resources_of(const Node& node) {
  ResourceSet set;
  collect_used_resources(node->as_reflect(), set);
  return set;
}

// Two nodes of one constructor: their own instance ids and their own embedded resources (the
// shared built-in ones are external).
// Gives how many embedded resources were compared.
size_t expect_independent(const Node& a, const Node& b) {
  EXPECT_NE(a->base().instance_id(), b->base().instance_id());
  ResourceSet theirs = resources_of(b);
  size_t embedded = 0;
  for (const UntypedResource& r : resources_of(a)) {
    if (r.kind() != ResourceKind::Embedded) continue;
    ++embedded;
    EXPECT_FALSE(theirs.contains(r)) << r.display_text();
  }
  return embedded;
}

void expect_built_as_row(NodeInterface& node, const NodeKindRow& row, std::string_view name) {
  EXPECT_EQ(node.kind_uuid(), row.uuid);
  EXPECT_EQ(node.type_name(), row.type_path);
  EXPECT_EQ(node.base().name_view(), name);
  std::vector<VariableFlags> flags = testing::inheritable_flags(node);
  EXPECT_GE(flags.size(), 9u);  // the Base's own at least
  for (VariableFlags f : flags) EXPECT_EQ(f, VariableFlags::MODIFIED);
}

TEST(NodeTypeRegistry, EveryRegisteredKindIsMadeAsItsRowSays) {
  NodeTypeRegistry registry = NodeTypeRegistry::build();
  EXPECT_GE(registry.len(), 2u);
  EXPECT_TRUE(registry.contains(Pivot::KIND_UUID));
  size_t visited = 0;
  size_t embedded = 0;
  registry.for_each([&](const Uuid& uuid, const NodeConstructor& constructor) {
    const NodeKindRow* row = find_engine_node_kind(uuid);
    ASSERT_NE(row, nullptr) << uuid.to_string();
    SCOPED_TRACE(row->type_path);
    ++visited;
    EXPECT_EQ(constructor.group, row->group);
    EXPECT_EQ(constructor.assembly_name, "tesmo-impl");

    Node first = constructor.default_constructor();
    Node second = constructor.default_constructor();
    expect_built_as_row(*first, *row, "");
    embedded += expect_independent(first, second);

    ASSERT_EQ(constructor.variants.size(), row->variants.size());
    for (size_t i = 0; i < row->variants.size(); ++i) {
      SCOPED_TRACE(row->variants[i].name);
      EXPECT_EQ(constructor.variants[i].name, row->variants[i].name);
      Node a = constructor.variants[i].constructor();
      Node b = constructor.variants[i].constructor();
      expect_built_as_row(*a, *row, row->variants[i].node_name);
      embedded += expect_independent(a, b);
    }
  });
  EXPECT_EQ(visited, registry.len());
  EXPECT_GT(embedded, 0u);  // the mesh presets' materials at least
}

TEST(NodeTypeRegistry, TryCreateMakesTheKindOrNothing) {
  NodeTypeRegistry registry = NodeTypeRegistry::build();
  const size_t before = registry.len();
  std::optional<Node> pivot = registry.try_create(Pivot::KIND_UUID);
  ASSERT_TRUE(pivot);
  EXPECT_NE(pivot->cast<Pivot>(), nullptr);
  for (Uuid unknown : {Uuid::nil(), Uuid::new_v4(), Uuid::parse("2b1659ea-a116-4224-bcd4-7931e3ae3b40").value()}) {
    if (registry.contains(unknown)) continue;  // a kind that has landed since
    EXPECT_FALSE(registry.try_create(unknown)) << unknown.to_string();
  }
  EXPECT_EQ(registry.len(), before);
}

TEST(NodeTypeRegistryDeathTest, MisuseStops) {
  EXPECT_DEATH(
      {
        NodeTypeRegistry registry = NodeTypeRegistry::build();
        registry.add(Pivot::KIND_UUID, NodeConstructor{{}, new_default_pivot, "", "tesmo-impl"});
      },
      "assertion failed: previous.is_none\\(\\)");
  const NodeKindVariant wrong[] = {{"Empty", new_default_pivot}};
  EXPECT_DEATH(
      {
        NodeTypeRegistry registry;
        registry.add_engine_kind(Pivot::KIND_UUID, new_default_pivot, std::span<const NodeKindVariant>(wrong));
      },
      "The variants of the node kind tesmo_impl::scene::pivot::Pivot differ from its row!");
  EXPECT_DEATH(
      {
        NodeTypeRegistry registry;
        registry.add_engine_kind(Uuid::nil(), new_default_pivot, pivot_variants());
      },
      "No engine node kind has the uuid 00000000-0000-0000-0000-000000000000!");
}

}  // namespace
}  // namespace tesmo
