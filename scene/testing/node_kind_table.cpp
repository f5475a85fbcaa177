/*
 * Holds the expected identity of the engine's node kinds as constant rows and compares a registry
 * with them. The check walks the registry, not the table: an entry's UUID finds its row, then the
 * default constructor and the variants' constructors each make two nodes, which are held against
 * that row and against each other. Differences are reported as test failures, so it has to run
 * inside a GoogleTest test. Rows that no entry matched are not reported here; they show only by
 * their absence from the returned list.
 */
#include "scene/testing/node_kind_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "resource/collect.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo::testing {

namespace {

using V = ListedVariant;

// In these arrays a pair gives the variant's name, then the name of the node it makes; the two can
// differ. Order counts, as the check compares variants by index.
constexpr std::array<V, 1> COLLIDER_2D{{{"Collider", "Collider 2D"}}};
constexpr std::array<V, 3> JOINT_2D{{{"Ball Joint 2D", "Ball Joint 2D"},
                                     {"Prismatic Joint 2D", "Prismatic Joint 2D"},
                                     {"Fixed Joint 2D", "Fixed Joint 2D"}}};
constexpr std::array<V, 1> RECTANGLE{{{"Rectangle (2D Sprite)", "Sprite (2D)"}}};
constexpr std::array<V, 1> RIGID_BODY_2D{{{"Rigid Body", "Rigid Body 2D"}}};
constexpr std::array<V, 1> DIRECTIONAL_LIGHT{{{"Directional Light", "DirectionalLight"}}};
constexpr std::array<V, 1> POINT_LIGHT{{{"Point Light", "PointLight"}}};
constexpr std::array<V, 1> SPOT_LIGHT{{{"Spot Light", "SpotLight"}}};
// The empty preset is expected to make a node without a name, as the default constructor does.
constexpr std::array<V, 6> MESH{{{"Empty", ""},
                                 {"Cube", "Cube"},
                                 {"Cone", "Cone"},
                                 {"Cylinder", "Cylinder"},
                                 {"Sphere", "Sphere"},
                                 {"Quad", "Quad"}}};
constexpr std::array<V, 1> PARTICLE_SYSTEM{{{"Particle System", "ParticleSystem"}}};
constexpr std::array<V, 1> SOUND{{{"Sound Source", "Sound Source"}}};
constexpr std::array<V, 1> LISTENER{{{"Listener", "Listener"}}};
constexpr std::array<V, 1> CAMERA{{{"Camera", "Camera"}}};
constexpr std::array<V, 1> COLLIDER{{{"Collider", "Collider"}}};
constexpr std::array<V, 1> DECAL{{{"Decal", "Decal"}}};
constexpr std::array<V, 4> JOINT{{{"Revolute Joint", "Revolute Joint"},
                                  {"Ball Joint", "Ball Joint"},
                                  {"Prismatic Joint", "Prismatic Joint"},
                                  {"Fixed Joint", "Fixed Joint"}}};
constexpr std::array<V, 1> PIVOT{{{"Pivot", "Pivot"}}};
constexpr std::array<V, 1> RIGID_BODY{{{"Rigid Body", "Rigid Body"}}};
constexpr std::array<V, 1> SPRITE{{{"Sprite (3D)", "Sprite"}}};
constexpr std::array<V, 1> TERRAIN{{{"Terrain", "Terrain"}}};
constexpr std::array<V, 1> ANIMATION_PLAYER{{{"Animation Player", "Animation Player"}}};
constexpr std::array<V, 1> BLENDING_STATE_MACHINE{
    {{"Animation Blending State Machine", "Animation Blending State Machine"}}};
constexpr std::array<V, 1> NAVMESH{{{"Navmesh", "Navmesh"}}};
constexpr std::array<V, 1> RAGDOLL{{{"Ragdoll", "Ragdoll"}}};
constexpr std::array<V, 1> TILE_MAP{{{"Tile Map", "Tile Map"}}};
constexpr std::array<V, 1> REFLECTION_PROBE{{{"Reflection Probe", "Reflection Probe"}}};

// The UUIDs are compared as text, so they must be spelled as Uuid::to_string writes them. A new
// row needs the array size raised with it: 26 initializers for 25 elements don't compile, while a
// size left too large adds a blank row.
constexpr std::array<ListedNodeKind, 25> KINDS{{
    {"tesmo_impl::scene::dim2::collider::Collider", "2b1659ea-a116-4224-bcd4-7931e3ae3b40", "Physics 2D", COLLIDER_2D},
    {"tesmo_impl::scene::dim2::joint::Joint", "b8d66eda-b69f-4c57-80ba-d76665573565", "Physics 2D", JOINT_2D},
    {"tesmo_impl::scene::dim2::rectangle::Rectangle", "bb57b5e0-367a-4490-bf30-7f547407d5b5", "2D", RECTANGLE},
    {"tesmo_impl::scene::dim2::rigidbody::RigidBody", "0b242335-75a4-4c65-9685-3e82a8979047", "Physics 2D", RIGID_BODY_2D},
    {"tesmo_impl::scene::light::directional::DirectionalLight", "8b8248e1-1cdf-42a3-9abe-0691de82c519", "Light",
     DIRECTIONAL_LIGHT},
    {"tesmo_impl::scene::light::point::PointLight", "c81dcc31-7cb9-465f-abd9-b385ac6f4d37", "Light", POINT_LIGHT},
    {"tesmo_impl::scene::light::spot::SpotLight", "9856a3c1-ced7-47ec-b682-4dc4dea89d8f", "Light", SPOT_LIGHT},
    {"tesmo_impl::scene::mesh::Mesh", "caaf9d7b-bd74-48ce-b7cc-57e9dc65c2e6", "Mesh", MESH},
    {"tesmo_impl::scene::particle_system::ParticleSystem", "8b210eff-97a4-494f-ba7a-a581d3f4a442", "", PARTICLE_SYSTEM},
    {"tesmo_impl::scene::sound::Sound", "28621735-8cd1-4fad-8faf-ecd24bf8aa99", "Sound", SOUND},
    {"tesmo_impl::scene::sound::listener::Listener", "2c7dabc1-5666-4256-b020-01532701e4c6", "Sound", LISTENER},
    {"tesmo_impl::scene::camera::Camera", "198d3aca-433c-4ce1-bb25-3190699b757f", "", CAMERA},
    {"tesmo_impl::scene::collider::Collider", "bfaa2e82-9c19-4b99-983b-3bc115744a1d", "Physics", COLLIDER},
    {"tesmo_impl::scene::decal::Decal", "c4d24e48-edd1-4fb2-ad82-4b3d3ea985d8", "", DECAL},
    {"tesmo_impl::scene::joint::Joint", "439d48f5-e3a3-4255-aa08-353c1ca42e3b", "Physics", JOINT},
    {"tesmo_impl::scene::pivot::Pivot", "dd2ecb96-b1f4-4ee0-943b-2a4d1844e3bb", "", PIVOT},
    {"tesmo_impl::scene::rigidbody::RigidBody", "4be15a7c-3566-49c4-bba8-2f4ccc57ffed", "Physics", RIGID_BODY},
    {"tesmo_impl::scene::sprite::Sprite", "60fd7e34-46c1-4ae9-8803-1f5f4c341518", "", SPRITE},
    {"tesmo_impl::scene::terrain::Terrain", "4b0a7927-bcd8-41a3-949a-dd10fba8e16a", "", TERRAIN},
    {"tesmo_impl::scene::animation::AnimationPlayer", "44d1c94e-354f-4f9a-b918-9d31c28aa16a", "Animation",
     ANIMATION_PLAYER},
    {"tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine", "4b08c753-2a10-41e3-8fb2-4fd0517e86bc",
     "Animation", BLENDING_STATE_MACHINE},
    {"tesmo_impl::scene::navmesh::NavigationalMesh", "d0ce963c-b50a-4707-bd21-af6dc0d1c668", "", NAVMESH},
    {"tesmo_impl::scene::ragdoll::Ragdoll", "f4441683-dcef-472d-9d7d-4adca4579107", "Physics", RAGDOLL},
    {"tesmo_impl::scene::tilemap::TileMap", "aa9a3385-a4af-4faf-a69a-8d3af1a3aa67", "2D", TILE_MAP},
    {"tesmo_impl::scene::probe::ReflectionProbe", "7e0c138f-e371-4045-bd2c-ff5b165c7ee6", "Light", REFLECTION_PROBE},
}};

// Converts the UUID once and searches linearly. The pointer refers to the constant table, so
// callers may keep it; null means that no row has the UUID.
const ListedNodeKind* find_row(const Uuid& uuid) {
  const std::string text = uuid.to_string();
  for (const ListedNodeKind& row : KINDS)
    if (row.uuid == text) return &row;
  return nullptr;
}

ResourceSet resources_of(const Node& node) {
  ResourceSet set;
  collect_used_resources(node->as_reflect(), set);
  return set;
}

// Two nodes of one constructor, each as the row says, with their own instance ids and their own
// embedded resources (the shared built-in ones are external). Gives how many embedded resources
// were compared.
size_t expect_two_made_as_listed(const NodeMaker& make, const ListedNodeKind& row, std::string_view name) {
  Node a = make();
  Node b = make();
  // Both nodes go through the same checks, so a constructor that is right only on its first call
  // is caught.
  for (Node* node : {&a, &b}) {
    EXPECT_EQ((*node)->kind_uuid().to_string(), row.uuid);
    EXPECT_EQ((*node)->type_name(), row.type_path);
    EXPECT_EQ((*node)->base().name_view(), name);
    std::vector<VariableFlags> flags = inheritable_flags(**node);
    // Without a lower bound, an empty list of flags would pass the loop below with nothing
    // compared.
    EXPECT_GE(flags.size(), 9u);  // the Base's own at least
    for (VariableFlags f : flags) EXPECT_EQ(f, VariableFlags::MODIFIED);
  }
  EXPECT_NE(a->base().instance_id(), b->base().instance_id());
  // One direction is enough: a resource shared by the two nodes is in both sets, so walking the
  // first node's set finds it. Only that set is counted, so two nodes with one embedded resource
  // each add 1.
  ResourceSet theirs = resources_of(b);
  size_t embedded = 0;
  for (const UntypedResource& r : resources_of(a)) {
    if (r.kind() != ResourceKind::Embedded) continue;
    ++embedded;
    EXPECT_FALSE(theirs.contains(r)) << r.display_text();
  }
  return embedded;
}

}  // namespace

std::span<const ListedNodeKind> listed_engine_node_kinds() { return KINDS; }

// Returns the matched rows in the order the registry visits them. A row is listed even if its
// checks fail, and an entry with an unknown UUID adds none, so a caller can compare the list with
// the table to see which kinds are registered.
std::vector<const ListedNodeKind*> expect_registry_as_listed(const NodeTypeRegistry& registry) {
  std::vector<const ListedNodeKind*> rows;
  size_t embedded = 0;
  // Returning from this lambda ends one entry, not the walk, so the remaining entries are still
  // checked after an unknown UUID or a wrong variant count.
  registry.for_each([&](const Uuid& uuid, const NodeConstructor& constructor) {
    const ListedNodeKind* row = find_row(uuid);
    if (!row) {
      ADD_FAILURE() << "an entry without a row: " << uuid.to_string();
      return;
    }
    rows.push_back(row);
    SCOPED_TRACE(row->type_path);
    EXPECT_EQ(constructor.group, row->group);
    EXPECT_EQ(constructor.assembly_name, "tesmo-impl");
    // A node from the default constructor is expected to have an empty name. For the mesh row,
    // this call and the six variants make 14 nodes in all.
    embedded += expect_two_made_as_listed(constructor.default_constructor, *row, "");
    // Has to be fatal: the loop takes its bound from the row, so with three variants registered
    // against four listed, index 3 would read past the end.
    ASSERT_EQ(constructor.variants.size(), row->variants.size());
    for (size_t i = 0; i < row->variants.size(); ++i) {
      SCOPED_TRACE(row->variants[i].name);
      EXPECT_EQ(constructor.variants[i].name, row->variants[i].name);
      embedded += expect_two_made_as_listed(constructor.variants[i].constructor, *row, row->variants[i].node_name);
    }
  });
  // The mesh presets' materials at least, in any registry of the engine's kinds.
  if (!rows.empty()) {
    // Zero would mean that the check for shared embedded resources never had anything to compare.
    EXPECT_GT(embedded, 0u);
  }
  return rows;
}

}  // namespace tesmo::testing
