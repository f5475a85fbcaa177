/*
 * Prints an FBX scene as plain text and provides the encodings in which a fixture is tried. A test
 * turns a text into bytes with encode_fbx, builds the scene with read_fbx_scene and compares the
 * strings from describe_fbx_scene. The small helpers at the top each format one kind of value, and
 * describe combines them per component type. The output holds pool indices and pool order, so two
 * scenes match only if their components were created in the same order.
 */
#include "import/fbx/testing/scene_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/float_text.hpp"

namespace tesmo::test {
namespace {

std::string num(float v) { return positional_text(v); }
// Prints just the index, with "-" for none, so an absent link differs from a link to index 0.
std::string handle(Handle<FbxComponent> h) { return h.is_none() ? "-" : std::to_string(h.index); }
std::string handles(const std::vector<Handle<FbxComponent>>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + handle(list[i]);
  return out + "]";
}
std::string vec(const Vector3& v) { return "(" + num(v.x) + "," + num(v.y) + "," + num(v.z) + ")"; }
std::string vec(const Vector2& v) { return "(" + num(v.x) + "," + num(v.y) + ")"; }
std::string vec(int32_t v) { return std::to_string(v); }
std::string color(const Color& c) { return fmt::format("rgba({},{},{},{})", c.r, c.g, c.b, c.a); }
// Goes through m[c][r] with c outermost, so the four numbers of m[0] come first and those of m[3]
// last.
std::string matrix(const Matrix4& m) {
  std::string out = "[";
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out += (c || r ? "," : "") + num(m[c][r]);
  return out + "]";
}
// Overload resolution picks the vec for the element type; the int32_t overload exists so that
// index and material lists can pass through here too.
template <class T>
std::string list(const std::vector<T>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + vec(values[i]);
  return out + "]";
}
template <class T>
std::string layer(const std::optional<FbxLayerElement<T>>& l) {
  // A missing layer prints "none", while one that is present but empty prints its braces with
  // empty lists, so the two cannot be confused in a comparison.
  if (!l) return "none";
  return fmt::format("{{mapping={} reference={} elements={} index={}}}", int(l->mapping), int(l->reference),
                     list(l->elements), list(l->index));
}
std::string bytes(const std::vector<uint8_t>& b) {
  std::string out;
  // Two digits per byte keep the text unambiguous: 1 and 2 give "0102", not "12".
  for (uint8_t x : b) out += fmt::format("{:02x}", x);
  return out;
}
std::string optional_list(const std::optional<std::vector<Vector3>>& l) { return l ? list(*l) : "none"; }

// The branch is chosen at compile time from the type held in the variant. The last else takes
// whatever type is left, so a new component type needs its own branch before it.
std::string describe(const FbxComponent& component) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, FbxDeformer>) {
          return "Deformer subdeformers=" + handles(c.subdeformers);
        } else if constexpr (std::is_same_v<T, FbxSubDeformer>) {
          std::string w;
          // Weights are printed in stored order, so a reader that reordered them would show up as
          // a difference.
          for (auto [i, v] : c.weights) w += fmt::format("({},{})", i, num(v));
          return "SubDeformer weights=[" + w + "] model=" + handle(c.model) + " transform=" + matrix(c.transform);
        } else if constexpr (std::is_same_v<T, FbxBlendShapeChannel>) {
          // The {:?} format quotes and escapes the name, so a line break or a quote inside it
          // cannot break the one line per component.
          return fmt::format("BlendShapeChannel name={:?} geometry={} deform_percent={}", c.name, handle(c.geometry),
                             num(c.deform_percent));
        } else if constexpr (std::is_same_v<T, FbxTexture>) {
          return fmt::format("Texture filename={:?} content={} texture={}", c.filename, bytes(c.content),
                             handle(c.texture));
        } else if constexpr (std::is_same_v<T, FbxVideo>) {
          return "Video content=" + bytes(c.content);
        } else if constexpr (std::is_same_v<T, FbxLight>) {
          return fmt::format("Light color={} radius={} hot_spot={} falloff_delta={} type={}", color(c.color),
                             num(c.radius), num(c.hot_spot_cone_angle), num(c.falloff_angle_delta), c.light_type);
        } else if constexpr (std::is_same_v<T, FbxModel>) {
          return fmt::format(
              "Model name={:?} geoms={} materials={} curve_nodes={} children={} light={} inv_bind={} "
              "pre_rotation={} post_rotation={} rotation_offset={} rotation_pivot={} scaling_offset={} "
              "scaling_pivot={} rotation={} scale={} translation={} geometric_translation={} "
              "geometric_rotation={} geometric_scale={}",
              c.name, handles(c.geoms), handles(c.materials), handles(c.animation_curve_nodes), handles(c.children),
              handle(c.light), matrix(c.inv_bind_transform), vec(c.pre_rotation), vec(c.post_rotation),
              vec(c.rotation_offset), vec(c.rotation_pivot), vec(c.scaling_offset), vec(c.scaling_pivot),
              vec(c.rotation), vec(c.scale), vec(c.translation), vec(c.geometric_translation),
              vec(c.geometric_rotation), vec(c.geometric_scale));
        } else if constexpr (std::is_same_v<T, FbxMaterial>) {
          std::string t;
          for (const auto& [name, h] : c.textures) t += fmt::format("({:?},{})", name, handle(h));
          return "Material textures=[" + t + "] diffuse=" + color(c.diffuse_color);
        } else if constexpr (std::is_same_v<T, FbxAnimationCurveNode>) {
          std::string t;
          for (const auto& [name, h] : c.curves) t += fmt::format("({:?},{})", name, handle(h));
          // The enum is printed as its number, so reordering its values changes the text.
          return fmt::format("AnimationCurveNode type={} curves=[{}]", int(c.actual_type), t);
        } else if constexpr (std::is_same_v<T, FbxAnimationCurve>) {
          std::string k;
          for (const auto& key : c.keys) k += "(" + num(key.time) + "," + num(key.value) + ")";
          return "AnimationCurve keys=[" + k + "]";
        } else if constexpr (std::is_same_v<T, FbxMeshGeometry>) {
          return fmt::format("MeshGeometry vertices={} indices={} normals={} tangents={} binormals={} uvs={} "
                             "materials={} deformers={}",
                             list(c.vertices), list(c.indices), layer(c.normals), layer(c.tangents),
                             layer(c.binormals), layer(c.uvs), layer(c.materials), handles(c.deformers));
        } else {
          // Sorted by key, so the text does not depend on the order in which the container hands
          // out its entries.
          std::vector<std::pair<uint32_t, uint32_t>> sorted(c.indices.begin(), c.indices.end());
          std::sort(sorted.begin(), sorted.end());
          std::string m;
          for (auto [k, v] : sorted) m += fmt::format("({}:{})", k, v);
          return fmt::format("ShapeGeometry vertices={} normals={} tangents={} binormals={} indices=[{}]",
                             list(c.vertices), optional_list(c.normals), optional_list(c.tangents),
                             optional_list(c.binormals), m);
        }
      },
      component.value);
}

}  // namespace

std::span<const FbxEncoding> fbx_encodings() {
  // The options are positional: version, deflate_arrays, null_record_after_leaves,
  // lists_without_null_records, single_floats. Four of them are bool, so a changed field order in
  // FbxWriteOptions would still compile and silently give other files. The array is static because
  // the returned span points into it.
  static const FbxEncoding encodings[] = {
      {"text", false, {}},
      {"binary 7400 deflated", true, {7400, true, false, false, false}},
      {"binary 7400 plain, null records after leaves", true, {7400, false, true, false, false}},
      {"binary 7500 deflated, single floats", true, {7500, true, false, false, true}},
      {"binary 7500 plain, lists without null records", true, {7500, false, false, true, false}},
  };
  return encodings;
}

std::vector<uint8_t> encode_fbx(std::string_view text, const FbxEncoding& encoding) {
  // Text goes out byte for byte, and the options of such an entry are not looked at.
  if (!encoding.binary) return {text.begin(), text.end()};
  return ascii_to_binary(text, encoding.options);
}

Result<FbxScene, FbxError> read_fbx_scene(std::span<const uint8_t> bytes) {
  // A failed read returns its error here, so a scene is built only from a document that was read.
  FbxDocument document = TESMO_TRY(FbxDocument::read(bytes));
  return FbxScene::from_document(document);
}

Handle<FbxComponent> find_fbx_model(const FbxScene& scene, std::string_view name) {
  for (auto [h, c] : scene.components.iter())
    if (const FbxModel* m = c.get<FbxModel>(); m && m->name == name) return h;
  return {};
}

std::string describe_fbx_scene(const FbxScene& scene) {
  std::string out;
  // A video with the bytes 1 and 2 at index 3 gives the line "#3 Video content=0102".
  for (auto [h, component] : scene.components.iter()) out += "#" + std::to_string(h.index) + " " + describe(component) + "\n";
  return out;
}

}  // namespace tesmo::test
