#include "scene/graph/node_registry.hpp"

#include <array>

#include "core/fatal.hpp"
#include "scene/node_kinds.hpp"

namespace tesmo {

namespace {

using V = NodeKindVariantRow;

constexpr std::array<V, 1> COLLIDER_2D{{{"Collider", "Collider 2D"}}};
constexpr std::array<V, 3> JOINT_2D{{{"Ball Joint 2D", "Ball Joint 2D"},
                                     {"Prismatic Joint 2D", "Prismatic Joint 2D"},
                                     {"Fixed Joint 2D", "Fixed Joint 2D"}}};
constexpr std::array<V, 1> RECTANGLE{{{"Rectangle (2D Sprite)", "Sprite (2D)"}}};
constexpr std::array<V, 1> RIGID_BODY_2D{{{"Rigid Body", "Rigid Body 2D"}}};
constexpr std::array<V, 1> DIRECTIONAL_LIGHT{{{"Directional Light", "DirectionalLight"}}};
constexpr std::array<V, 1> POINT_LIGHT{{{"Point Light", "PointLight"}}};
constexpr std::array<V, 1> SPOT_LIGHT{{{"Spot Light", "SpotLight"}}};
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

constexpr Uuid u(uint64_t high, uint64_t low) { return Uuid::from_u128(high, low); }

const std::array<NodeKindRow, 25> ENGINE_KINDS{{
    {"tesmo_impl::scene::dim2::collider::Collider", u(0x2b1659eaa1164224, 0xbcd47931e3ae3b40), "Physics 2D", COLLIDER_2D},
    {"tesmo_impl::scene::dim2::joint::Joint", u(0xb8d66edab69f4c57, 0x80bad76665573565), "Physics 2D", JOINT_2D},
    {"tesmo_impl::scene::dim2::rectangle::Rectangle", u(0xbb57b5e0367a4490, 0xbf307f547407d5b5), "2D", RECTANGLE},
    {"tesmo_impl::scene::dim2::rigidbody::RigidBody", u(0x0b24233575a44c65, 0x96853e82a8979047), "Physics 2D", RIGID_BODY_2D},
    {"tesmo_impl::scene::light::directional::DirectionalLight", u(0x8b8248e11cdf42a3, 0x9abe0691de82c519), "Light", DIRECTIONAL_LIGHT},
    {"tesmo_impl::scene::light::point::PointLight", u(0xc81dcc317cb9465f, 0xabd9b385ac6f4d37), "Light", POINT_LIGHT},
    {"tesmo_impl::scene::light::spot::SpotLight", u(0x9856a3c1ced747ec, 0xb6824dc4dea89d8f), "Light", SPOT_LIGHT},
    {"tesmo_impl::scene::mesh::Mesh", u(0xcaaf9d7bbd7448ce, 0xb7cc57e9dc65c2e6), "Mesh", MESH},
    {"tesmo_impl::scene::particle_system::ParticleSystem", u(0x8b210eff97a4494f, 0xba7aa581d3f4a442), "", PARTICLE_SYSTEM},
    {"tesmo_impl::scene::sound::Sound", u(0x286217358cd14fad, 0x8fafecd24bf8aa99), "Sound", SOUND},
    {"tesmo_impl::scene::sound::listener::Listener", u(0x2c7dabc156664256, 0xb02001532701e4c6), "Sound", LISTENER},
    {"tesmo_impl::scene::camera::Camera", u(0x198d3aca433c4ce1, 0xbb253190699b757f), "", CAMERA},
    {"tesmo_impl::scene::collider::Collider", u(0xbfaa2e829c194b99, 0x983b3bc115744a1d), "Physics", COLLIDER},
    {"tesmo_impl::scene::decal::Decal", u(0xc4d24e48edd14fb2, 0xad824b3d3ea985d8), "", DECAL},
    {"tesmo_impl::scene::joint::Joint", u(0x439d48f5e3a34255, 0xaa08353c1ca42e3b), "Physics", JOINT},
    {"tesmo_impl::scene::pivot::Pivot", u(0xdd2ecb96b1f44ee0, 0x943b2a4d1844e3bb), "", PIVOT},
    {"tesmo_impl::scene::rigidbody::RigidBody", u(0x4be15a7c356649c4, 0xbba82f4ccc57ffed), "Physics", RIGID_BODY},
    {"tesmo_impl::scene::sprite::Sprite", u(0x60fd7e3446c14ae9, 0x88031f5f4c341518), "", SPRITE},
    {"tesmo_impl::scene::terrain::Terrain", u(0x4b0a7927bcd841a3, 0x949add10fba8e16a), "", TERRAIN},
    {"tesmo_impl::scene::animation::AnimationPlayer", u(0x44d1c94e354f4f9a, 0xb9189d31c28aa16a), "Animation", ANIMATION_PLAYER},
    {"tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine", u(0x4b08c7532a1041e3, 0x8fb24fd0517e86bc), "Animation", BLENDING_STATE_MACHINE},
    {"tesmo_impl::scene::navmesh::NavigationalMesh", u(0xd0ce963cb50a4707, 0xbd21af6dc0d1c668), "", NAVMESH},
    {"tesmo_impl::scene::ragdoll::Ragdoll", u(0xf4441683dcef472d, 0x9d7d4adca4579107), "Physics", RAGDOLL},
    {"tesmo_impl::scene::tilemap::TileMap", u(0xaa9a3385a4af4faf, 0xa69a8d3af1a3aa67), "2D", TILE_MAP},
    {"tesmo_impl::scene::probe::ReflectionProbe", u(0x7e0c138fe3714045, 0xbd2cff5b165c7ee6), "Light", REFLECTION_PROBE},
}};

}  // namespace

std::span<const NodeKindRow> engine_node_kinds() { return ENGINE_KINDS; }

const NodeKindRow* find_engine_node_kind(const Uuid& uuid) {
  for (const NodeKindRow& row : ENGINE_KINDS)
    if (row.uuid == uuid) return &row;
  return nullptr;
}

NodeTypeRegistry::NodeTypeRegistry() : entries_(std::make_unique<Mutex<Entries>>()) {}
NodeTypeRegistry::NodeTypeRegistry(NodeTypeRegistry&&) noexcept = default;
NodeTypeRegistry& NodeTypeRegistry::operator=(NodeTypeRegistry&&) noexcept = default;
NodeTypeRegistry::~NodeTypeRegistry() = default;

NodeTypeRegistry NodeTypeRegistry::build() {
  NodeTypeRegistry registry;
  register_scene_node_kinds(registry);
  return registry;
}

void NodeTypeRegistry::add(const Uuid& kind_uuid, NodeConstructor constructor) {
  // The entry a second registration takes out is dropped, and the stop made, once the lock is
  // free again.
  std::optional<NodeConstructor> previous;
  {
    auto entries = lock_with_timeout(*entries_);
    auto [it, inserted] = entries->index.try_emplace(kind_uuid, entries->list.size());
    if (inserted) {
      entries->list.emplace_back(kind_uuid, std::move(constructor));
    } else {
      previous = std::exchange(entries->list[it->second].second, std::move(constructor));
    }
  }
  if (previous) fatal("assertion failed: previous.is_none()");
}

void NodeTypeRegistry::add_engine_kind_listed(const Uuid& kind_uuid, NodeMaker make_default,
                                              std::vector<NodeConstructorVariant> variants) {
  const NodeKindRow* row = find_engine_node_kind(kind_uuid);
  if (!row) fatal("No engine node kind has the uuid " + kind_uuid.to_string() + "!");
  bool same = variants.size() == row->variants.size();
  for (size_t i = 0; same && i < variants.size(); ++i) same = variants[i].name == row->variants[i].name;
  if (!same) fatal("The variants of the node kind " + std::string(row->type_path) + " differ from its row!");
  NodeConstructor constructor;
  constructor.default_constructor = std::move(make_default);
  constructor.variants = std::move(variants);
  constructor.group = row->group;
  constructor.assembly_name = ENGINE_NODE_KINDS_PACKAGE;
  add(kind_uuid, std::move(constructor));
}

std::optional<Node> NodeTypeRegistry::try_create(const Uuid& kind_uuid) const {
  auto entries = lock_with_timeout(*entries_);
  auto it = entries->index.find(kind_uuid);
  if (it == entries->index.end()) return std::nullopt;
  return entries->list[it->second].second.default_constructor();
}

bool NodeTypeRegistry::contains(const Uuid& kind_uuid) const {
  auto entries = lock_with_timeout(*entries_);
  return entries->index.contains(kind_uuid);
}

size_t NodeTypeRegistry::len() const { return lock_with_timeout(*entries_)->list.size(); }

void NodeTypeRegistry::for_each(FunctionRef<void(const Uuid&, const NodeConstructor&)> f) const {
  auto entries = lock_with_timeout(*entries_);
  for (const auto& [uuid, constructor] : entries->list) f(uuid, constructor);
}

}  // namespace tesmo
