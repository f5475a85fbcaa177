// The rider and the board. The rider stands sideways on the board (facing +x, front foot towards
// +z, the way the board travels), its body skinned to a skeleton of twenty named bones that the
// game's body rig bends; the board lies along z with its wheel under the middle of the deck.
#include <array>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/make_assets/parts.hpp"

namespace make_assets {

namespace {

constexpr float DECK = 0.25f;  // top of the board's foot pads

struct Bone {
  const char* name;
  // Positions are stored in the model's frame, not relative to this parent; make_rider subtracts
  // the parent's position when it builds the nodes.
  int parent;  // index in this table, -1 for the skeleton's root
  Vector3 at;  // joint position in the model's frame, at rest
};

// In the rig's order. Rest rotations are all the identity, so a bone's frame is the model's
// frame moved to its joint.
constexpr std::array<Bone, 20> BONES = {{
    {"hips", -1, {0.0f, 1.12f, 0.0f}},
    {"spine", 0, {0.0f, 1.24f, 0.0f}},
    {"chest", 1, {0.0f, 1.40f, 0.0f}},
    {"neck", 2, {0.0f, 1.62f, 0.0f}},
    {"head", 3, {0.0f, 1.70f, 0.0f}},
    {"cape1", 2, {-0.145f, 1.60f, 0.0f}},
    {"cape2", 5, {-0.16f, 1.34f, 0.0f}},
    {"cape3", 6, {-0.175f, 1.08f, 0.0f}},
    {"thigh.F", 0, {0.0f, 1.07f, 0.11f}},
    {"shin.F", 8, {0.06f, 0.66f, 0.19f}},
    {"foot.F", 9, {0.0f, DECK + 0.08f, 0.24f}},
    {"thigh.B", 0, {0.0f, 1.07f, -0.11f}},
    {"shin.B", 11, {0.06f, 0.66f, -0.19f}},
    {"foot.B", 12, {0.0f, DECK + 0.08f, -0.24f}},
    {"upper_arm.F", 2, {0.0f, 1.57f, 0.2f}},
    {"forearm.F", 14, {0.02f, 1.30f, 0.24f}},
    {"hand.F", 15, {0.04f, 1.06f, 0.26f}},
    {"upper_arm.B", 2, {0.0f, 1.57f, -0.2f}},
    {"forearm.B", 17, {0.02f, 1.30f, -0.24f}},
    {"hand.B", 18, {0.04f, 1.06f, -0.26f}},
}};

// Finds a bone's index by comparing text. A name that is not in the table gives 0, the hips,
// without any error, so a misspelt name would tie geometry to the hips.
int bone(const char* name) {
  for (size_t i = 0; i < BONES.size(); ++i) {
    if (std::string_view(BONES[i].name) == name) return static_cast<int>(i);
  }
  return 0;
}

Vector3 at(const char* name) { return BONES[bone(name)].at; }

// Draws a square beam from a bone's joint to the given point and ties it to that bone. The bone
// stays selected afterwards, which the knee trim in make_rider relies on; the material is whatever
// the caller chose last.
void limb(MeshBuilder& b, const char* from, Vector3 to, float w) {
  b.joint(static_cast<uint8_t>(bone(from)));
  b.beam(at(from), to, w, w);
}

void make_rider(Model& m) {
  // The body is collected in its own builder instead of m.mesh because it is added further down as
  // a mesh with a skin.
  MeshBuilder b;
  const int hoodie = flat(m, "hoodie", rgb(34, 36, 48), 0.85f);
  const int pants = flat(m, "pants", rgb(26, 28, 32), 0.9f);
  const int skin = flat(m, "skin", rgb(196, 150, 120), 0.7f);
  const int helmet = flat(m, "helmet", rgb(230, 230, 235), 0.3f, 0.1f);
  const int visor = glow(m, "visor", {0.2f, 0.9f, 1.0f}, 1.4f, rgb(30, 120, 150));
  const int trim = glow(m, "suit_trim", {1.0f, 0.2f, 0.7f}, 1.3f, rgb(200, 40, 140));
  const int cape = flat(m, "cape", rgb(150, 20, 60), 0.8f);
  const int shoe = flat(m, "shoe", rgb(210, 210, 215), 0.6f);
  const int glove = flat(m, "glove", rgb(20, 20, 24), 0.8f);

  // The literal numbers passed to joint are indices into BONES: 0 to 4 run from hips to head and 5
  // to 7 are the cape. Reordering the table means changing them too.
  b.use(pants).joint(0);
  b.box({-0.12f, 1.0f, -0.17f}, {0.12f, 1.2f, 0.17f});
  b.use(hoodie).joint(1);
  // Neighbouring body parts overlap a little, here from 1.18 to 1.2 with the hips, so that no gap
  // opens at the waist when the bones bend.
  b.box({-0.11f, 1.18f, -0.16f}, {0.11f, 1.42f, 0.16f});
  b.joint(2);
  b.box({-0.12f, 1.4f, -0.2f}, {0.13f, 1.64f, 0.2f});
  b.box({-0.13f, 1.5f, -0.23f}, {0.12f, 1.62f, 0.23f});
  b.use(trim);
  b.box({0.13f, 1.44f, -0.02f}, {0.14f, 1.62f, 0.02f});
  b.box({-0.125f, 1.62f, -0.18f}, {0.125f, 1.64f, 0.18f}, {}, FACE_YP | FACE_ZP | FACE_ZN);
  b.use(skin).joint(3);
  b.box({-0.05f, 1.6f, -0.05f}, {0.05f, 1.73f, 0.05f});
  b.joint(4);
  b.box({-0.1f, 1.7f, -0.085f}, {0.11f, 1.92f, 0.085f});
  b.use(helmet);
  b.box({-0.12f, 1.81f, -0.105f}, {0.125f, 1.98f, 0.105f});
  b.use(visor);
  b.box({0.1f, 1.81f, -0.095f}, {0.135f, 1.87f, 0.095f});

  // The cape: three stiff panels hanging down the back, a glowing hem on the last.
  b.use(cape).joint(5);
  // Each panel reaches 0.02 above the joint it swings from, overlapping the one before, and sits
  // 0.015 further back and 0.03 wider on each side. The second, for example, hangs from 1.34 but
  // starts at 1.36.
  b.box({-0.165f, 1.34f, -0.2f}, {-0.145f, 1.62f, 0.2f});
  b.joint(6);
  b.box({-0.18f, 1.08f, -0.23f}, {-0.16f, 1.36f, 0.23f});
  b.joint(7);
  b.box({-0.195f, 0.84f, -0.26f}, {-0.175f, 1.1f, 0.26f});
  b.use(trim);
  b.box({-0.2f, 0.82f, -0.26f}, {-0.17f, 0.85f, 0.26f});

  for (const std::string side : {".F", ".B"}) {
    const std::string thigh = "thigh" + side, shin = "shin" + side, foot = "foot" + side;
    const std::string upper_arm = "upper_arm" + side, forearm = "forearm" + side, hand = "hand" + side;
    b.use(pants);
    limb(b, thigh.c_str(), at(shin.c_str()), 0.15f);
    limb(b, shin.c_str(), at(foot.c_str()), 0.12f);
    const Vector3 knee = at(shin.c_str());
    b.use(trim);
    // The trim sits on the +x side, the way the rider faces. The last limb call selected the shin,
    // so it moves with the shin and not the thigh.
    b.box(knee + Vector3(0.05f, -0.06f, -0.05f), knee + Vector3(0.08f, 0.06f, 0.05f));
    const Vector3 ankle = at(foot.c_str());
    b.use(shoe).joint(static_cast<uint8_t>(bone(foot.c_str())));
    // The sole rests exactly on DECK and the toe points to +x, 0.2 ahead of the ankle against 0.08
    // behind. The ankle joint, 0.08 above the deck, lies inside the shoe.
    b.box({ankle.x - 0.08f, DECK, ankle.z - 0.055f}, {ankle.x + 0.2f, DECK + 0.11f, ankle.z + 0.055f});
    b.use(trim);
    // The band stands 5 mm out from the shoe all round. Its top and bottom are dropped, since a
    // bottom face would share the sole's plane.
    b.box({ankle.x - 0.085f, DECK, ankle.z - 0.06f}, {ankle.x + 0.205f, DECK + 0.02f, ankle.z + 0.06f}, {},
          FACES_ALL & ~FACE_YN & ~FACE_YP);
    b.use(hoodie);
    limb(b, upper_arm.c_str(), at(forearm.c_str()), 0.1f);
    limb(b, forearm.c_str(), at(hand.c_str()), 0.085f);
    const Vector3 wrist = at(hand.c_str());
    b.use(glove).joint(static_cast<uint8_t>(bone(hand.c_str())));
    b.box(wrist + Vector3(-0.04f, -0.14f, -0.03f), wrist + Vector3(0.05f, 0.0f, 0.03f));
  }

  // The skeleton: a root, the mesh skinned to the twenty bones.
  Node skeleton;
  skeleton.name = "skeleton";
  const int skeleton_node = m.glb.add_node(skeleton);
  std::array<int, 20> nodes{};
  for (size_t i = 0; i < BONES.size(); ++i) {
    Node n;
    n.name = BONES[i].name;
    const Vector3 parent = BONES[i].parent >= 0 ? BONES[BONES[i].parent].at : Vector3(0.0f);
    // A node's translation is relative to its parent, so shin.F gets (0.06, 0.66, 0.19) - (0,
    // 1.07, 0.11) = (0.06, -0.41, 0.08). A plain subtraction is enough only while rest rotations
    // are the identity.
    n.translation = BONES[i].at - parent;
    nodes[i] = m.glb.add_node(n);
  }
  // Linking waits for a second pass, when every bone already has its node index, so the table need
  // not list parents first.
  for (size_t i = 0; i < BONES.size(); ++i) {
    const int parent = BONES[i].parent >= 0 ? nodes[BONES[i].parent] : skeleton_node;
    m.glb.node(parent).children.push_back(nodes[i]);
  }
  Skin skin_record;
  for (size_t i = 0; i < BONES.size(); ++i) {
    // Joints must be pushed in table order, because the vertices refer to them by the indices
    // given to joint.
    skin_record.joints.push_back(nodes[i]);
    // The inverse bind moves a vertex from the model's frame into the bone's. At rest it cancels
    // the joint's own position, for the hips -1.12 against +1.12 in y, so the unposed mesh keeps
    // its shape.
    skin_record.inverse_binds.push_back(glm::translate(Matrix4(1.0f), -BONES[i].at));
  }
  Node body;
  body.name = "rider_body";
  body.mesh = m.glb.add_mesh("rider_body", b.take(), true);
  body.skin = m.glb.add_skin(skin_record);
  m.adopt(m.glb.add_node(body));
  // Adopting the skeleton node is enough for the bones, which hang below it as children.
  m.adopt(skeleton_node);
}

void make_onewheel(Model& m) {
  MeshBuilder& b = m.mesh;
  b.use(flat(m, "board_frame", rgb(230, 110, 30), 0.35f, 0.7f));
  // The rails cover x from -0.125 to -0.1 and from 0.1 to 0.125, leaving exactly the width of the
  // foot pads between them.
  for (float x : {-0.125f, 0.1f}) b.box({x, 0.12f, -0.5f}, {x + 0.025f, 0.24f, 0.5f});
  b.use(flat(m, "grip", rgb(22, 22, 24), 0.95f));
  b.box({-0.1f, 0.2f, 0.07f}, {0.1f, DECK, 0.48f});
  b.box({-0.1f, 0.2f, -0.48f}, {0.1f, DECK, -0.07f});
  b.use(rubber(m));
  // The axle height equals the tyre's radius, so the wheel touches y = 0. The hub is 0.01 wider
  // and shows 5 mm on each side.
  b.cylinder_x({0, 0.145f, 0}, 0.145f, 0.17f, 16, true);
  b.use(metal(m));
  b.cylinder_x({0, 0.145f, 0}, 0.08f, 0.18f, 10);
  b.use(dark_metal(m));
  for (int i = 0; i < 5; ++i) {  // the fender arching over the tyre
    // Five straight pieces of 0.14 PI each span 0.15 PI to 0.85 PI, about 27 to 153 degrees,
    // starting at the +z end. The radius of 0.17 keeps them clear of the tyre's 0.145.
    const float a0 = PI * (0.15f + 0.14f * i), a1 = PI * (0.15f + 0.14f * (i + 1));
    b.beam({0, 0.145f + 0.17f * std::sin(a0), 0.17f * std::cos(a0)}, {0, 0.145f + 0.17f * std::sin(a1), 0.17f * std::cos(a1)},
           0.2f, 0.02f);
  }
  b.box({-0.12f, 0.1f, 0.48f}, {0.12f, 0.24f, 0.53f});
  b.box({-0.12f, 0.1f, -0.53f}, {0.12f, 0.24f, -0.48f});
  b.use(glow(m, "board_headlight", {1.0f, 0.97f, 0.9f}, 1.5f, rgb(240, 240, 235)));
  b.quad({-0.07f, 0.14f, 0.532f}, {0.07f, 0.14f, 0.532f}, {0.07f, 0.21f, 0.532f}, {-0.07f, 0.21f, 0.532f});
  b.use(glow(m, "board_taillight", {1.0f, 0.05f, 0.05f}, 1.5f, rgb(160, 10, 10)));
  // The corners run from +x to -x, the reverse of the headlight's, so this quad faces -z. Both
  // lights stand 2 mm off the end blocks.
  b.quad({0.07f, 0.14f, -0.532f}, {-0.07f, 0.14f, -0.532f}, {-0.07f, 0.21f, -0.532f}, {0.07f, 0.21f, -0.532f});
  b.use(glow(m, "underglow", {0.2f, 0.9f, 1.0f}, 1.2f, rgb(40, 160, 200)));
  // Only the outward face is built, because the strip's inner side lies against the rail at x =
  // -0.125.
  b.box({-0.127f, 0.13f, -0.45f}, {-0.125f, 0.15f, 0.45f}, {}, FACE_XN);
  b.box({0.125f, 0.13f, -0.45f}, {0.127f, 0.15f, 0.45f}, {}, FACE_XP);
}

}  // namespace

std::vector<ModelRecipe> rider_models() { return {{"rider", make_rider}, {"onewheel", make_onewheel}}; }

}  // namespace make_assets
