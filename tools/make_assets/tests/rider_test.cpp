// The rider's skeleton as the body rig binds it: the twenty bones by name, in one hierarchy,
// skinned so that the mesh stays where it is drawn while the bones rest, and standing on the
// board; and the board under it.
#include <cstring>
#include <map>
#include <set>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "tools/make_assets/tests/glb_file.hpp"

namespace make_assets::testing {
namespace {

using nlohmann::json;

// The rig's bones, in its order.
const char* const RIG[] = {"hips",        "spine",     "chest",  "neck",        "head",      "cape1",  "cape2",
                           "cape3",       "thigh.F",   "shin.F", "foot.F",      "thigh.B",   "shin.B", "foot.B",
                           "upper_arm.F", "forearm.F", "hand.F", "upper_arm.B", "forearm.B", "hand.B"};

class Rider : public ::testing::Test {
 protected:
  void SetUp() override {
    glb_ = load_model("rider");
    const auto& nodes = glb_.json["nodes"];
    parent_.assign(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i) {
      for (const auto& c : nodes[i].value("children", json::array())) parent_[c.get<int>()] = static_cast<int>(i);
    }
    for (const char* name : RIG) bones_[name] = glb_.node(name);
  }
  GlbFile glb_;
  std::vector<int> parent_;
  std::map<std::string, int> bones_;
};

TEST_F(Rider, HasEveryBoneOfTheRigInOneSkeleton) {
  for (const auto& [name, node] : bones_) EXPECT_GE(node, 0) << name;
  // Each bone but the hips hangs from another bone; the hips from a node outside the rig.
  for (const auto& [name, node] : bones_) {
    ASSERT_GE(node, 0);
    const int p = parent_[node];
    ASSERT_GE(p, 0) << name;
    bool bone_parent = false;
    for (const auto& [other, n] : bones_) bone_parent = bone_parent || n == p;
    EXPECT_EQ(bone_parent, name != "hips") << name;
  }
  const auto expect_parent = [&](const char* child, const char* parent) {
    EXPECT_EQ(parent_[bones_[child]], bones_[parent]) << child;
  };
  for (const char* side : {".F", ".B"}) {
    const std::string s = side;
    expect_parent(("shin" + s).c_str(), ("thigh" + s).c_str());
    expect_parent(("foot" + s).c_str(), ("shin" + s).c_str());
    expect_parent(("forearm" + s).c_str(), ("upper_arm" + s).c_str());
    expect_parent(("hand" + s).c_str(), ("forearm" + s).c_str());
  }
  expect_parent("cape2", "cape1");
  expect_parent("cape3", "cape2");
  expect_parent("head", "neck");
}

TEST_F(Rider, SkinJointsAreTheBonesAndRestInTheirBindPose) {
  const auto& skins = glb_.json["skins"];
  ASSERT_EQ(skins.size(), 1u);
  const auto& joints = skins[0]["joints"];
  std::set<int> joint_set;
  for (const auto& j : joints) joint_set.insert(j.get<int>());
  for (const auto& [name, node] : bones_) EXPECT_TRUE(joint_set.count(node)) << name;
  const auto ibm = glb_.floats(skins[0]["inverseBindMatrices"]);
  ASSERT_TRUE(ibm && ibm->size() == joints.size() * 16);
  const auto world = glb_.world_transforms();
  for (size_t i = 0; i < joints.size(); ++i) {
    const tesmo::Matrix4 inv = glm::make_mat4(&(*ibm)[i * 16]);
    // At rest each bone's matrix is the identity, so the mesh is drawn where it is stored.
    const tesmo::Matrix4 m = world[joints[i].get<int>()] * inv;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], c == r ? 1.0f : 0.0f, 1e-5f) << i;
    }
  }
}

TEST_F(Rider, LimbsAreLongEnoughForTheLegSolverAndTheFeetStandOnTheBoard) {
  const auto world = glb_.world_transforms();
  auto at = [&](const char* name) { return tesmo::Vector3(world[bones_[name]][3]); };
  for (const char* side : {".F", ".B"}) {
    const std::string s = side;
    EXPECT_GT(glm::length(at(("shin" + s).c_str()) - at(("thigh" + s).c_str())), 0.3f);
    EXPECT_GT(glm::length(at(("foot" + s).c_str()) - at(("shin" + s).c_str())), 0.3f);
  }
  // Front foot towards +z (the way the board rides), back foot towards -z.
  EXPECT_GT(at("foot.F").z, 0.1f);
  EXPECT_LT(at("foot.B").z, -0.1f);
  // The soles touch the board's deck.
  float rider_low = 1e9f;
  for (const auto& p : glb_.json["meshes"][0]["primitives"]) {
    const auto pos = glb_.floats(p["attributes"]["POSITION"]);
    for (size_t i = 1; pos && i < pos->size(); i += 3) rider_low = std::min(rider_low, (*pos)[i]);
  }
  const GlbFile board = load_model("onewheel");
  float deck = -1e9f, ground = 1e9f;
  for (const auto& mesh : board.json["meshes"]) {
    for (const auto& p : mesh["primitives"]) {
      const auto pos = board.floats(p["attributes"]["POSITION"]);
      for (size_t i = 1; pos && i + 1 < pos->size(); i += 3) {
        // The foot pads lie fore and aft of the wheel and its fender.
        if (std::abs((*pos)[i + 1]) > 0.2f) deck = std::max(deck, (*pos)[i]);
        ground = std::min(ground, (*pos)[i]);
      }
    }
  }
  EXPECT_NEAR(rider_low, deck, 0.03f);
  EXPECT_NEAR(ground, 0.0f, 0.01f);  // the wheel stands on the ground at the origin
}

}  // namespace
}  // namespace make_assets::testing
