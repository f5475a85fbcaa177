/*
 * Builds the object graph of an FBX file from its record tree. from_document checks the version,
 * turns the known records under "Objects" into pool components while noting their file
 * identifiers, and then walks "Connections", where link stores handles between the components.
 * That order matters: link needs both ends in the pool, and it passes on data, such as a cluster's
 * matrix or a video's bytes, that the readers must have filled in. An error from an object's
 * reader ends the whole build, while records of unknown kinds and connections to them are passed
 * over.
 */
#include "import/fbx/scene/scene.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/base64.hpp"
#include "core/log.hpp"

namespace tesmo {
namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

// Document lookups and value conversions fail with a plain text; this turns it into a Custom
// error, so that functions returning FbxError can pass it on.
template <class T>
Result<T, FbxError> wrap(Result<T, std::string> result) {
  if (result.is_err()) return Err{error_from_message(std::move(result).error())};
  return std::move(result).value();
}

// For attributes that may be absent: null instead of an error. The pointer leads into the node's
// own list and must not outlive it.
const FbxAttribute* attribute_or_null(const FbxNode& node, size_t index) {
  return index < node.attributes.size() ? &node.attributes[index] : nullptr;
}

// The colour rule of lights and materials: each of values 4, 5, 6 times 255, clamped, truncated.
Result<Color, std::string> read_color(const FbxNode& property) {
  Color color;
  // The pointers let one loop fill red, green and blue in turn; alpha is not read from the file
  // but set to 255 below.
  uint8_t* channels[3] = {&color.r, &color.g, &color.b};
  for (size_t i = 0; i < 3; ++i) {
    const FbxAttribute* attribute = TESMO_TRY(property.get_attrib(4 + i));
    // 0.5 gives 127.5 and is stored as 127; 1.2 gives 306 and is held at 255. NaN is handled apart
    // because clamping does not remove it and converting it to an integer is undefined.
    const double v = TESMO_TRY(attribute->as_f64()) * 255.0;
    *channels[i] = std::isnan(v) ? 0 : uint8_t(std::clamp(v, 0.0, 255.0));
  }
  color.a = 255;
  return color;
}

// A property record has its name at attribute 0 and its value from attribute 4 on.
Result<float, std::string> read_f32_value(const FbxNode& property) {
  const FbxAttribute* attribute = TESMO_TRY(property.get_attrib(4));
  return float(TESMO_TRY(attribute->as_f64()));
}

// Calls f(property name, record) for each direct child of the object's "Properties70" record,
// which must exist. Later records of a name overwrite what earlier ones set.
template <class F>
Result<Unit, FbxError> for_each_property(const FbxDocument& document, Handle<FbxNode> object, F&& f) {
  Handle<FbxNode> properties = TESMO_TRY(wrap(FbxNode::find_child_handle_by_name(document, object, "Properties70")));
  for (Handle<FbxNode> child : document.node(properties).children) {
    const FbxNode& property = document.node(child);
    const FbxAttribute* name = TESMO_TRY(wrap(property.get_attrib(0)));
    // f reports plain text, which is wrapped here. The first failure ends the walk, so the
    // properties after it are not seen.
    TESMO_TRY_VOID(wrap(f(name->as_string(), property)));
  }
  return Unit{};
}

Result<FbxModel, FbxError> read_model(const FbxDocument& document, Handle<FbxNode> record) {
  FbxModel model;
  const FbxNode& node = document.node(record);
  // The name is optional: a record with fewer than two attributes keeps the default one.
  if (const FbxAttribute* name = attribute_or_null(node, 1)) {
    model.name = name->as_string();
    // Only a leading class prefix goes; a name that merely has seven bytes keeps them.
    constexpr std::string_view PREFIX = "Model::";
    if (model.name.starts_with(PREFIX)) model.name.erase(0, PREFIX.size());
  }
  struct Field {
    std::string_view property;
    Vector3 FbxModel::*field;
  };
  // Pairs a property name with the member it fills, so a further vector property needs only a new
  // row. Properties not listed are ignored, and members the file does not mention keep their
  // defaults.
  static constexpr Field FIELDS[] = {
      {"Lcl Translation", &FbxModel::translation},
      {"Lcl Rotation", &FbxModel::rotation},
      {"Lcl Scaling", &FbxModel::scale},
      {"PreRotation", &FbxModel::pre_rotation},
      {"PostRotation", &FbxModel::post_rotation},
      {"RotationOffset", &FbxModel::rotation_offset},
      {"RotationPivot", &FbxModel::rotation_pivot},
      {"ScalingOffset", &FbxModel::scaling_offset},
      {"ScalingPivot", &FbxModel::scaling_pivot},
      {"GeometricTranslation", &FbxModel::geometric_translation},
      {"GeometricRotation", &FbxModel::geometric_rotation},
      {"GeometricScaling", &FbxModel::geometric_scale},
  };
  TESMO_TRY_VOID(for_each_property(document, record, [&](const std::string& name, const FbxNode& property)
                                                         -> Result<Unit, std::string> {
    for (const Field& field : FIELDS) {
      if (name == field.property) {
        // The vector is values 4, 5 and 6. Rotations are stored in the file's own unit, without
        // the conversion to radians that read_light makes.
        model.*field.field = TESMO_TRY(property.get_vec3_f32(4));
        break;
      }
    }
    return Unit{};
  }));
  return model;
}

// Starts from the defaults of FbxLight and overwrites what the properties name; a listed property
// whose value does not read fails the light.
Result<FbxLight, FbxError> read_light(const FbxDocument& document, Handle<FbxNode> record) {
  FbxLight light;
  TESMO_TRY_VOID(for_each_property(document, record, [&](const std::string& name, const FbxNode& property)
                                                         -> Result<Unit, std::string> {
    if (name == "Color") {
      light.color = TESMO_TRY(read_color(property));
    } else if (name == "HotSpot") {
      // Degrees become radians: 45 gives about 0.785. With "HotSpot" 40 followed by "Cone angle"
      // 50, the falloff delta is 10 degrees, about 0.175.
      light.hot_spot_cone_angle = TESMO_TRY(read_f32_value(property)) * DEG_TO_RAD;
    } else if (name == "Cone angle") {
      // Relative to the hot spot as read so far: a later "HotSpot" does not change it.
      light.falloff_angle_delta = TESMO_TRY(read_f32_value(property)) * DEG_TO_RAD - light.hot_spot_cone_angle;
    } else if (name == "DecayStart") {
      light.radius = TESMO_TRY(read_f32_value(property));
    } else if (name == "LightType") {
      const FbxAttribute* attribute = TESMO_TRY(property.get_attrib(4));
      const int32_t type = TESMO_TRY(attribute->as_i32());
      // The range check comes before the narrowing, which would otherwise turn 256 into 0 and -1
      // into 255.
      if (type >= 0 && type <= 4) {
        light.light_type = uint8_t(type);
      } else {
        Log::warn("FBX: Unknown light type " + std::to_string(type) + ", fallback to Point!");
        light.light_type = 0;
      }
    }
    return Unit{};
  }));
  return light;
}

Result<FbxMaterial, FbxError> read_material(const FbxDocument& document, Handle<FbxNode> record) {
  FbxMaterial material;
  TESMO_TRY_VOID(for_each_property(document, record, [&](const std::string& name, const FbxNode& property)
                                                         -> Result<Unit, std::string> {
    // Other properties are passed over. Textures are not read here either; link adds them from the
    // connections.
    if (name == "DiffuseColor") material.diffuse_color = TESMO_TRY(read_color(property));
    return Unit{};
  }));
  return material;
}

// Does not fail: without a file name the texture stays unnamed, and get_file_path then looks
// further along its texture handle.
FbxTexture read_texture(const FbxDocument& document, Handle<FbxNode> record) {
  FbxTexture texture;
  if (auto file = FbxNode::find_child_by_name(document, record, "RelativeFilename"); file.is_ok()) {
    if (const FbxAttribute* name = attribute_or_null(**file, 0)) {
      texture.filename = name->as_string();
      // "maps\wood.png" becomes "maps/wood.png", since a backslash separates directories only on
      // Windows.
      std::replace(texture.filename.begin(), texture.filename.end(), '\\', '/');
    }
  }
  return texture;
}

Result<FbxVideo, FbxError> read_video(const FbxDocument& document, Handle<FbxNode> record) {
  FbxVideo video;
  auto content = FbxNode::find_child_by_name(document, record, "Content");
  // A video without a "Content" record is valid and has no bytes; a "Content" record without any
  // attribute is an error.
  if (content.is_err()) return video;
  const FbxAttribute* attribute = TESMO_TRY(wrap((*content)->get_attrib(0)));
  // The type of the first value decides: raw bytes are taken as they are, text goes through
  // base64, and any other type leaves the content empty.
  if (const auto* raw = attribute->if_raw()) {
    video.content = *raw;
  } else if (attribute->if_string()) {
    // Text exporters write long content as pieces, one per line, often after an empty first
    // value: the content is all of them in order.
    std::string text;
    // The pieces are joined before decoding because a piece may end inside a group of four base64
    // characters. Values that are not strings are skipped.
    for (const FbxAttribute& piece : (*content)->attributes)
      if (const auto* part = piece.if_string()) text += *part;
    // Text that is not valid base64 leaves the video without content rather than failing the
    // model: the mesh is still worth having without its embedded image.
    if (auto decoded = base64_decode(text); decoded.is_ok()) video.content = std::move(decoded).value();
  }
  return video;
}

// The object's kind from its record name and class, read and ready for the pool; none for
// records that are not objects the import knows.
Result<std::optional<FbxComponent>, FbxError> read_object(const FbxDocument& document, Handle<FbxNode> record) {
  using Out = std::optional<FbxComponent>;
  const FbxNode& node = document.node(record);
  // Moves a reader's result into the component's variant and on into the optional, so that each
  // branch below can return it directly.
  auto make = [](auto value) { return Out(FbxComponent{std::move(value)}); };
  // The class is the third attribute. Where this is used, a record without one is an error rather
  // than an unknown object.
  auto class_text = [&]() -> Result<std::string, FbxError> {
    const FbxAttribute* attribute = TESMO_TRY(wrap(node.get_attrib(2)));
    return attribute->as_string();
  };

  if (node.name == "Model") return make(TESMO_TRY(read_model(document, record)));
  if (node.name == "Material") return make(TESMO_TRY(read_material(document, record)));
  if (node.name == "Texture") return make(read_texture(document, record));
  if (node.name == "AnimationCurve") return make(TESMO_TRY(wrap(read_animation_curve(document, record))));
  if (node.name == "AnimationCurveNode") return make(TESMO_TRY(wrap(read_animation_curve_node(document, record))));
  if (node.name == "NodeAttribute") {
    // The count is tested here instead of calling class_text, so a short "NodeAttribute" record is
    // skipped and does not fail the import.
    if (node.attributes.size() < 3 || node.attributes[2].as_string() != "Light") return Out{};
    return make(TESMO_TRY(read_light(document, record)));
  }
  if (node.name == "Video") {
    if (TESMO_TRY(class_text()) != "Clip") return Out{};
    return make(TESMO_TRY(read_video(document, record)));
  }
  if (node.name == "Geometry") {
    const std::string kind = TESMO_TRY(class_text());
    // No TESMO_TRY here: the mesh reader handles its own failures and returns a plain value.
    if (kind == "Mesh") return make(read_mesh_geometry(document, record));
    if (kind == "Shape") return make(TESMO_TRY(read_shape_geometry(document, record)));
    return Out{};
  }
  if (node.name == "Deformer") {
    const std::string kind = TESMO_TRY(class_text());
    // Both classes give the same empty deformer, and which of the two it was is not kept; link
    // fills in the clusters or channels.
    if (kind == "Skin" || kind == "BlendShape") return make(FbxDeformer{});
    if (kind == "Cluster") return make(TESMO_TRY(wrap(read_cluster(document, record))));
    if (kind == "BlendShapeChannel") return make(TESMO_TRY(wrap(read_blend_shape_channel(document, record))));
    return Out{};
  }
  return Out{};
}

// Whether `target` is `from` or lies below it along the models' children lists.
bool reaches(const Pool<FbxComponent>& components, Handle<FbxComponent> from, Handle<FbxComponent> target) {
  // An explicit stack instead of recursion, so a deep hierarchy does not use up the call stack.
  std::vector<Handle<FbxComponent>> stack{from};
  // Models may share children, so a walk without this could take every path of a large rig.
  std::unordered_set<Handle<FbxComponent>> seen;
  while (!stack.empty()) {
    Handle<FbxComponent> at = stack.back();
    stack.pop_back();
    if (at == target) return true;
    if (!seen.insert(at).second) continue;
    // Only models have children to follow; a component of another kind ends its path.
    if (const FbxModel* model = components.borrow(at).get<FbxModel>())
      stack.insert(stack.end(), model->children.begin(), model->children.end());
  }
  return false;
}

// Records one connection in the parent, and for a cluster's bone in the child as well. Pairs of
// kinds that have no use for each other are ignored without a message. The property text matters
// only for a material's textures and a curve node's curves.
void link(Pool<FbxComponent>& components, Handle<FbxComponent> child_handle, Handle<FbxComponent> parent_handle,
          std::string property) {
  // Cycle checks read the pool as a whole, before the pair of components is borrowed.
  const bool model_pair = components.borrow(child_handle).get<FbxModel>() &&
                          components.borrow(parent_handle).get<FbxModel>();
  // If B is already a child of A, a connection that puts A under B is refused: the walk from A
  // reaches B. Code that descends the children lists can therefore count on coming to an end.
  if (model_pair && reaches(components, child_handle, parent_handle)) {
    Log::warn("FBX: Model " + components.borrow(child_handle).get<FbxModel>()->name +
              " is not made a child of " + components.borrow(parent_handle).get<FbxModel>()->name +
              ": the link would close a cycle");
    return;
  }

  // Both references are held at once, so the handles must differ; from_document has already passed
  // over objects connected to themselves.
  auto pair = components.borrow_pair_mut(child_handle, parent_handle);
  FbxComponent& child = pair.first;
  FbxComponent& parent = pair.second;
  // The parent's kind selects the branch and the child's kind is tested inside it. Parent kinds
  // without a branch, such as lights and videos, take nothing.
  std::visit(
      [&](auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, FbxDeformer>) {
          if (child.get<FbxSubDeformer>() || child.get<FbxBlendShapeChannel>()) p.subdeformers.push_back(child_handle);
        } else if constexpr (std::is_same_v<P, FbxSubDeformer>) {
          // Here the data runs from parent to child: the bone receives the cluster's matrix
          // unchanged. If several clusters name the same bone, the last connection decides its
          // matrix.
          if (FbxModel* bone = child.get<FbxModel>()) {
            p.model = child_handle;
            bone->inv_bind_transform = p.transform;
          }
        } else if constexpr (std::is_same_v<P, FbxBlendShapeChannel>) {
          if (child.get<FbxShapeGeometry>()) p.geometry = child_handle;
        } else if constexpr (std::is_same_v<P, FbxTexture>) {
          // A texture below another is kept as a handle, which get_file_path follows; a video
          // instead hands over the content that read_video has already stored.
          if (child.get<FbxTexture>()) p.texture = child_handle;
          else if (const FbxVideo* video = child.get<FbxVideo>()) p.content = video->content;
        } else if constexpr (std::is_same_v<P, FbxModel>) {
          // A later light replaces an earlier one, while the lists grow in connection order. For
          // materials that order carries meaning, because the mesh's material layer holds
          // positions in this list.
          if (child.get<FbxLight>()) p.light = child_handle;
          else if (child.get<FbxModel>()) p.children.push_back(child_handle);
          else if (child.get<FbxMaterial>()) p.materials.push_back(child_handle);
          else if (child.get<FbxAnimationCurveNode>()) p.animation_curve_nodes.push_back(child_handle);
          else if (child.get<FbxMeshGeometry>()) p.geoms.push_back(child_handle);
        } else if constexpr (std::is_same_v<P, FbxMaterial>) {
          // Each texture is kept with its property name, even when two share one; set_curve below
          // replaces instead.
          if (child.get<FbxTexture>()) p.textures.emplace_back(std::move(property), child_handle);
        } else if constexpr (std::is_same_v<P, FbxAnimationCurveNode>) {
          if (child.get<FbxAnimationCurve>()) p.set_curve(std::move(property), child_handle);
        } else if constexpr (std::is_same_v<P, FbxMeshGeometry>) {
          if (child.get<FbxDeformer>()) p.deformers.push_back(child_handle);
        }
      },
      parent.value);
}

}  // namespace

Result<FbxScene, FbxError> FbxScene::from_document(const FbxDocument& document) {
  // The version stands in the document for both encodings; ASCII files are held to it too.
  {
    // The version is looked up inside the header record, so a record of the same name elsewhere in
    // the file is not taken for it.
    Handle<FbxNode> header = TESMO_TRY(wrap(FbxNode::find_child_handle_by_name(document, document.root,
                                                                               "FBXHeaderExtension")));
    const FbxNode* version_record = TESMO_TRY(wrap(FbxNode::find_child_by_name(document, header, "FBXVersion")));
    const FbxAttribute* version_attribute = TESMO_TRY(wrap(version_record->get_attrib(0)));
    const int32_t version = TESMO_TRY(wrap(version_attribute->as_i32()));
    // 7100 itself is accepted; 7000 is refused before any object is read.
    if (version < 7100) return Err{FbxError::unsupported_version(version)};
  }

  // Local until the end: an early return drops it, so the caller gets a finished scene or an
  // error, never a partial one.
  FbxScene scene;
  // Only while the scene is built: connections name objects by the file's identifiers.
  std::unordered_map<int64_t, Handle<FbxComponent>> by_id;

  Handle<FbxNode> objects = TESMO_TRY(wrap(FbxNode::find_child_handle_by_name(document, document.root, "Objects")));
  for (Handle<FbxNode> record : document.node(objects).children) {
    // The identifier is read before the kind is known, so even a record the import would skip must
    // have a readable one.
    const FbxAttribute* id_attribute = TESMO_TRY(wrap(document.node(record).get_attrib(0)));
    const int64_t id = TESMO_TRY(wrap(id_attribute->as_i64()));
    std::optional<FbxComponent> component = TESMO_TRY(read_object(document, record));
    // An unknown kind gets no entry in by_id, which is why its connections are dropped further
    // down.
    if (!component) continue;
    // A repeated identifier leaves the earlier object in the pool, out of reach of connections.
    by_id[id] = scene.components.spawn(std::move(*component));
  }

  // The record must exist, even if it has no children.
  Handle<FbxNode> connections =
      TESMO_TRY(wrap(FbxNode::find_child_handle_by_name(document, document.root, "Connections")));
  for (Handle<FbxNode> record : document.node(connections).children) {
    const FbxNode& connection = document.node(record);
    // Attribute 1 names the child and attribute 2 the parent; both must read as integers, or the
    // build fails.
    const FbxAttribute* child_attribute = TESMO_TRY(wrap(connection.get_attrib(1)));
    const int64_t child_id = TESMO_TRY(wrap(child_attribute->as_i64()));
    const FbxAttribute* parent_attribute = TESMO_TRY(wrap(connection.get_attrib(2)));
    const int64_t parent_id = TESMO_TRY(wrap(parent_attribute->as_i64()));
    std::string property;
    // Many links need no property name, so a missing one is left empty.
    if (const FbxAttribute* name = attribute_or_null(connection, 3)) property = name->as_string();

    auto child = by_id.find(child_id);
    auto parent = by_id.find(parent_id);
    // An identifier without a component is no error; the connection is skipped without a message.
    if (child == by_id.end() || parent == by_id.end()) continue;
    // An object connected to itself has nothing to gain from the link.
    if (child->second == parent->second) continue;
    link(scene.components, child->second, parent->second, std::move(property));
  }
  return scene;
}

// Follows the texture handles from this texture to the first one with a file name and returns that
// name, or an empty string if there is none.
std::string FbxTexture::get_file_path(const FbxScene& scene) const {
  std::vector<const FbxTexture*> passed{this};
  const FbxTexture* at = this;
  while (at->filename.empty()) {
    at = scene.get<FbxTexture>(at->texture);
    // The list of visited textures ends a loop: if A and B are both unnamed and point at each
    // other, the second arrival at A returns empty.
    if (!at || std::find(passed.begin(), passed.end(), at) != passed.end()) return {};
    passed.push_back(at);
  }
  return at->filename;
}

}  // namespace tesmo
