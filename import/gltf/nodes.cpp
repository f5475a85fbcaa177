// The node step of the glTF import: engine nodes for glTF nodes, joint pivots, skin binding and
// the links of the hierarchy.
#include <cmath>

#include "import/gltf/steps.hpp"
#include "scene/mesh/mesh.hpp"
#include "scene/pivot.hpp"

namespace tesmo {

namespace {

// The rotation of an orthonormal 3x3 block (r[row][column]).
std::array<float, 4> quaternion_of(const float r[3][3]) {
  // Each branch divides by a value taken from the largest available term, which keeps it well away
  // from zero for a rotation. The identity has trace 3, so s is 4, w is 1 and the rest are 0.
  float x, y, z, w;
  const float trace = r[0][0] + r[1][1] + r[2][2];
  if (trace >= 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    w = 0.25f * s;
    x = (r[2][1] - r[1][2]) / s;
    y = (r[0][2] - r[2][0]) / s;
    z = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    // A half turn about x has the diagonal 1, -1, -1 and trace -1. Here s becomes 4 and x becomes
    // 1, where the first branch would have divided by zero.
    const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
    w = (r[2][1] - r[1][2]) / s;
    x = 0.25f * s;
    y = (r[0][1] + r[1][0]) / s;
    z = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
    w = (r[0][2] - r[2][0]) / s;
    x = (r[0][1] + r[1][0]) / s;
    y = 0.25f * s;
    z = (r[1][2] + r[2][1]) / s;
  } else {
    const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
    w = (r[1][0] - r[0][1]) / s;
    x = (r[0][2] + r[2][0]) / s;
    y = (r[1][2] + r[2][1]) / s;
    z = 0.25f * s;
  }
  return {x, y, z, w};
}

// Zero yields 1 or -1 by its sign bit, never 0, and NaN is passed on.
float signum(float v) {
  if (std::isnan(v)) return v;
  return std::copysign(1.0f, v);
}

// Compares exactly, without a tolerance. A matrix holding a NaN equals nothing, itself included.
bool same_matrix(const Matrix4& a, const Matrix4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(a[c][r] == b[c][r])) return false;
  return true;
}

// A glTF node with a mesh becomes a Mesh and one without becomes a pivot; both carry the given
// inverse bind matrix.
Result<Node, GltfLoadError> import_node(const gltf::Node& node, const Matrix4& inverse_bind,
                                        std::span<const ImportedMesh> meshes) {
  BaseBuilder base;
  base.with_name(node.name.value_or(std::string()))
      .with_local_transform(gltf_node_transform(node))
      .with_inv_bind_pose_transform(inverse_bind);
  if (node.mesh) {
    if (*node.mesh >= meshes.size()) return Err{GltfLoadError::of(GltfLoadError::Kind::InvalidIndex)};
    const ImportedMesh& mesh = meshes[*node.mesh];
    return MeshBuilder(std::move(base)).with_blend_shapes(mesh.blend_shapes).with_surfaces(mesh.surfaces).build_node();
  }
  return PivotBuilder(std::move(base)).build_node();
}

}  // namespace

// A matrix, when present, is split into translation, rotation and scale and the separate fields
// are ignored. Otherwise each absent field keeps its neutral value.
Transform gltf_node_transform(const gltf::Node& node) {
  std::array<float, 3> t{0.0f, 0.0f, 0.0f}, s{1.0f, 1.0f, 1.0f};
  std::array<float, 4> q{0.0f, 0.0f, 0.0f, 1.0f};
  if (node.matrix) {
    const auto& m = *node.matrix;
    t = {m[12], m[13], m[14]};
    // A negative determinant means the matrix mirrors, which no rotation can express, so the sign
    // goes into the z scale. For the diagonal -1, 1, 1 the scale is (1, 1, -1) and the remaining
    // block has the diagonal -1, 1, -1, a half turn about y.
    const float det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                      m[8] * (m[1] * m[6] - m[5] * m[2]);
    s = {std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]),
         std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]) * signum(det)};
    float r[3][3];
    // The matrix is stored column by column; dividing each column by its scale leaves the pure
    // rotation.
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 3; ++row) r[row][column] = m[column * 4 + row] / s[column];
    q = quaternion_of(r);
  } else {
    if (node.translation) t = *node.translation;
    if (node.rotation) q = *node.rotation;
    if (node.scale) s = *node.scale;
  }
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& c : q) c /= length;
  // The array holds x, y, z, w, while the quaternion is built with w first.
  return TransformBuilder()
      .with_local_position(Vector3(t[0], t[1], t[2]))
      .with_local_rotation(UnitQuaternion(q[3], q[0], q[1], q[2]))
      .with_local_scale(Vector3(s[0], s[1], s[2]))
      .build();
}

// Works in two passes, because a skin may name joints that come after the mesh using it: the first
// creates the nodes, the second hands bones to the meshes. Records match glTF nodes by index. A
// node holds one inverse bind matrix, so a joint with different matrices in several skins gets
// extra pivots.
Result<std::vector<ImportedNode>, GltfLoadError> import_nodes(const gltf::Document& d, Graph& graph,
                                                              std::span<const std::vector<SkinJoint>> skins,
                                                              std::span<const ImportedMesh> meshes) {
  std::vector<ImportedNode> records;
  records.reserve(d.nodes.size());
  for (size_t i = 0; i < d.nodes.size(); ++i) {
    const gltf::Node& node = d.nodes[i];
    ImportedNode record;
    // One distinct inverse bind matrix of this node and the skin that first brought it. The first
    // owner stands for the node itself, later ones for pivots.
    struct Owner {
      Matrix4 matrix;
      uint64_t skin;
    };
    std::vector<Owner> owners;
    for (uint64_t j = 0; j < skins.size(); ++j) {
      for (const SkinJoint& joint : skins[j]) {
        if (joint.node_index != i) continue;
        // No skin_bones entry is made for this skin; the second pass then falls back to the node's
        // own handle.
        if (owners.empty()) {
          auto built = TESMO_TRY(import_node(node, joint.inverse_bind_matrix, meshes));
          record.handle = graph.add_node(std::move(built));
          owners.push_back({joint.inverse_bind_matrix, j});
          continue;
        }
        const Owner* equal = nullptr;
        for (const Owner& o : owners)
          if (same_matrix(o.matrix, joint.inverse_bind_matrix)) {
            equal = &o;
            break;
          }
        // With matrices A, B, B in skins 0, 1, 2 the node holds A, skin 1 gets a pivot with B, and
        // skin 2 is pointed at that same pivot. If the match is the node itself, no entry is found
        // and none is needed.
        if (equal) {
          for (const auto& [skin, bone] : record.skin_bones)
            if (skin == equal->skin) {
              // Appending may move the list being walked, so the loop has to stop right after it.
              record.skin_bones.emplace_back(j, bone);
              break;
            }
          continue;
        }
        const std::string name = node.name.value_or(std::string()) + ":" + std::to_string(j);
        Handle<Node> pivot =
            PivotBuilder(BaseBuilder().with_name(name).with_inv_bind_pose_transform(joint.inverse_bind_matrix))
                .build(graph);
        record.skin_bones.emplace_back(j, pivot);
        // As a child of the node the pivot follows its movement, while keeping its own bind
        // matrix.
        graph.link_nodes(pivot, record.handle);
        owners.push_back({joint.inverse_bind_matrix, j});
      }
    }
    // A node that is no skin's joint is built with the identity as its inverse bind matrix.
    if (owners.empty()) {
      auto built = TESMO_TRY(import_node(node, Matrix4(1.0f), meshes));
      record.handle = graph.add_node(std::move(built));
    }
    records.push_back(std::move(record));
  }

  for (size_t i = 0; i < d.nodes.size(); ++i) {
    if (i >= records.size()) return Err{GltfLoadError::of(GltfLoadError::Kind::InvalidIndex)};
    const gltf::Node& node = d.nodes[i];
    Mesh* mesh = graph.typed_component<Mesh>(records[i].handle);
    if (!mesh || !node.skin) continue;
    // Bones are kept in the order of the skin's joints, since glTF vertices name their joints by
    // position in that list.
    std::vector<Handle<Node>> bones;
    for (uint32_t joint : d.skins[*node.skin].joints) {
      if (joint >= records.size()) return Err{GltfLoadError::of(GltfLoadError::Kind::InvalidIndex)};
      Handle<Node> bone = records[joint].handle;
      for (const auto& [skin, pivot] : records[joint].skin_bones)
        if (skin == *node.skin) {
          bone = pivot;
          break;
        }
      bones.push_back(bone);
    }
    for (Surface& surface : mesh->surfaces_mut()) surface.set_bones(bones);
    // A box computed before the bones were set must not be reused.
    mesh->invalidate_local_bounding_box();
  }
  return records;
}

// Needs the complete records of import_nodes, as children are looked up by index. Nodes that no
// children list names stay where add_node put them.
Result<void, GltfLoadError> link_node_children(const gltf::Document& d, Graph& graph,
                                               std::span<const ImportedNode> nodes) {
  for (size_t i = 0; i < d.nodes.size(); ++i) {
    if (i >= nodes.size()) return Err{GltfLoadError::of(GltfLoadError::Kind::InvalidIndex)};
    for (uint32_t child : d.nodes[i].children) {
      if (child >= nodes.size()) return Err{GltfLoadError::of(GltfLoadError::Kind::InvalidIndex)};
      graph.link_nodes(nodes[child].handle, nodes[i].handle);
    }
  }
  return {};
}

}  // namespace tesmo
