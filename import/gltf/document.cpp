/*
 * Turns the bytes of a glTF file, plain JSON or a GLB container, into a checked Document or an
 * error text. parse_document finds the JSON and the first binary chunk, parse_json builds a tree
 * with limited nesting, and Reader copies that tree into typed lists. Indices from one list into
 * another are only noted while reading and compared with the list sizes afterwards, which lets the
 * lists refer to each other in either direction. The node tree is checked last, as it follows
 * those indices. Inside Reader a failure is thrown as Fail, and parse_document turns it into the
 * returned error.
 */
#include "import/gltf/document.hpp"

#include <cstring>
#include <exception>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tesmo::gltf {

// Bytes per component. The return after the switch is reached only by a value outside the
// enumeration.
size_t component_size(ComponentType type) {
  switch (type) {
    case ComponentType::Byte:
    case ComponentType::UnsignedByte: return 1;
    case ComponentType::Short:
    case ComponentType::UnsignedShort: return 2;
    case ComponentType::UnsignedInt:
    case ComponentType::Float: return 4;
  }
  return 4;
}

// Components per element; matrices count all their cells, so Mat3 gives 9.
size_t component_count(AccessorType type) {
  switch (type) {
    case AccessorType::Scalar: return 1;
    case AccessorType::Vec2: return 2;
    case AccessorType::Vec3: return 3;
    case AccessorType::Vec4: return 4;
    case AccessorType::Mat2: return 4;
    case AccessorType::Mat3: return 9;
    case AccessorType::Mat4: return 16;
  }
  return 1;
}

namespace {

using Json = nlohmann::json;

// The library's tree builder, refusing nesting past the limit and keeping the parse error's
// message instead of throwing it.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  // The false turns off the base class's exceptions, so a failure shows as a false return and a
  // stored message.
  explicit BoundedDomParser(Json& root) : Base(root, false) {}

  // enter runs first, so a container past the limit is refused before the base class adds it to
  // the tree. Returning false stops the parse.
  bool start_object(std::size_t len) { return enter() && Base::start_object(len); }
  bool start_array(std::size_t len) { return enter() && Base::start_array(len); }
  bool end_object() {
    // Pairs with the increment in enter, so depth_ counts the containers open right now and
    // siblings do not add up.
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    // Keeps the first message if one is already set.
    if (error.empty()) error = ex.what();
    return false;
  }

  std::string error;

 private:
  bool enter() {
    // A depth equal to the limit still passes; only the next level fails.
    if (++depth_ > MAX_JSON_DEPTH) {
      // The false return carries no reason with it, so the message is stored for parse_json to
      // pick up.
      error = fmt::format("JSON nesting deeper than {} levels", MAX_JSON_DEPTH);
      return false;
    }
    return true;
  }
  size_t depth_ = 0;
};

Result<Json, std::string> parse_json(std::span<const uint8_t> bytes) {
  // Drops a UTF-8 byte order mark; the size test comes first so that shorter input is not read
  // past its end.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  Json root;
  BoundedDomParser sax(root);
  // The final true asks for strict parsing: content left over after the root value is an error.
  const bool ok = Json::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::detail::input_format_t::json, true);
  // The fixed text covers a parse that failed without leaving a message.
  if (!ok || !sax.error.empty()) return Err{sax.error.empty() ? std::string("invalid JSON") : sax.error};
  return root;
}

// Thrown only by Reader::fail. It does not derive from std::exception, so parse_document has a
// separate catch for it.
struct Fail {
  std::string message;
};

// Reads the validated document out of the tree. Every failure names where it happened.
class Reader {
 public:
  // Keeps a reference, so the tree must outlive the reader.
  explicit Reader(const Json& root) : root_(root) {}

  Document read() {
    if (!root_.is_object()) fail("", "the document is not a JSON object");
    // Comes before the lists, so a file of an unsupported version is reported as such and not by
    // some field that differs.
    read_asset();
    Document d;
    // The order of these lists does not matter for the indices: a node may name a skin although
    // skins are read after nodes, because the index is only noted here.
    d.buffers = list<Buffer>("buffers", [&](const Json& j, const std::string& at) { return buffer(j, at); });
    d.buffer_views = list<BufferView>("bufferViews", [&](const Json& j, const std::string& at) { return view(j, at); });
    d.accessors = list<Accessor>("accessors", [&](const Json& j, const std::string& at) { return accessor(j, at); });
    d.images = list<Image>("images", [&](const Json& j, const std::string& at) { return image(j, at); });
    d.samplers = list<Sampler>("samplers", [&](const Json& j, const std::string& at) { return sampler(j, at); });
    d.textures = list<Texture>("textures", [&](const Json& j, const std::string& at) { return texture(j, at); });
    d.materials = list<Material>("materials", [&](const Json& j, const std::string& at) { return material(j, at); });
    d.meshes = list<Mesh>("meshes", [&](const Json& j, const std::string& at) { return mesh(j, at); });
    d.nodes = list<Node>("nodes", [&](const Json& j, const std::string& at) { return node(j, at); });
    d.skins = list<Skin>("skins", [&](const Json& j, const std::string& at) { return skin(j, at); });
    d.animations = list<Animation>("animations", [&](const Json& j, const std::string& at) { return animation(j, at); });
    // The values are matched to the members by position and share one type, so a swapped pair
    // would compile and check indices against the wrong list. Cameras and scenes are not kept in
    // the document and are only counted.
    counts_ = Counts{d.buffers.size(),  d.buffer_views.size(), d.accessors.size(), d.images.size(),
                     d.samplers.size(), d.textures.size(),     d.materials.size(), d.meshes.size(),
                     d.nodes.size(),    d.skins.size(),        count_of("cameras"), count_of("scenes")};
    // The order matters: check_tree uses child indices to address its own array, so they must have
    // passed the range check before it runs.
    check_indices(d);
    check_scenes();
    check_tree(d);
    return d;
  }

 private:
  // Holds the sizes only; a pointer to one of its members tells which list an index belongs to.
  struct Counts {
    size_t buffers, views, accessors, images, samplers, textures, materials, meshes, nodes, skins, cameras,
        scenes;
  };
  // An index read from the file with where it stood, checked once every list is known.
  struct PendingIndex {
    uint32_t value;
    // Selects the size to compare with, such as &Counts::views for a bufferView.
    size_t Counts::*list;
    std::string at;
  };

  // Never returns, which is why callers can use a value straight after testing it and have no
  // return behind a failing branch.
  [[noreturn]] static void fail(const std::string& at, std::string_view what) {
    throw Fail{at.empty() ? std::string(what) : fmt::format("{}: {}", at, what)};
  }

  // Builds the path shown in messages: "nodes[2]" and "mesh" give "nodes[2].mesh", and at the top
  // level the key stands alone.
  static std::string join(const std::string& at, std::string_view key) {
    return at.empty() ? std::string(key) : at + "." + std::string(key);
  }

  // A missing list counts as 0, so an index into it is refused later.
  size_t count_of(std::string_view key) const {
    auto it = root_.find(key);
    if (it == root_.end()) return 0;
    if (!it->is_array()) fail(std::string(key), "expected an array");
    return it->size();
  }

  // Reads one top-level array. A missing key gives an empty list, while a value of another type,
  // or an entry that is not an object, fails. The callback gets each entry with its path, such as
  // "nodes[3]".
  template <class T, class F>
  std::vector<T> list(std::string_view key, F&& item) {
    std::vector<T> out;
    auto it = root_.find(key);
    if (it == root_.end()) return out;
    if (!it->is_array()) fail(std::string(key), "expected an array");
    out.reserve(it->size());
    for (size_t i = 0; i < it->size(); ++i) {
      const std::string at = fmt::format("{}[{}]", key, i);
      const Json& j = (*it)[i];
      if (!j.is_object()) fail(at, "expected an object");
      out.push_back(item(j, at));
    }
    return out;
  }

  // Null means the key is missing. A key present with a JSON null gives a pointer to that null,
  // which the typed readers then refuse.
  static const Json* member(const Json& j, std::string_view key) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  }

  // Takes whole numbers only: -1 fails as negative, and 1.0 fails because the parser stores it as
  // a floating-point value.
  static uint64_t unsigned_value(const Json& v, const std::string& at) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer()) {
      if (v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
      fail(at, "expected a non-negative integer");
    }
    fail(at, "expected an integer");
  }

  // Missing and malformed are kept apart: a missing key gives none, a value of the wrong type
  // fails. The other opt_ readers follow the same rule.
  static std::optional<uint64_t> opt_u64(const Json& j, std::string_view key, const std::string& at) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    return unsigned_value(*v, join(at, key));
  }
  static uint64_t req_u64(const Json& j, std::string_view key, const std::string& at) {
    auto v = opt_u64(j, key, at);
    if (!v) fail(at, fmt::format("missing field `{}`", key));
    return *v;
  }
  static uint32_t to_u32(uint64_t v, const std::string& at) {
    // Fails instead of cutting off the upper bits, which could turn a huge index into a small
    // valid one: 4294967296 would become 0.
    if (v > UINT32_MAX) fail(at, "integer out of range");
    return static_cast<uint32_t>(v);
  }

  // An index into a list, checked after the whole document is read.
  std::optional<uint32_t> opt_index(const Json& j, std::string_view key, size_t Counts::*list, const std::string& at) {
    // A returned value has not been compared with its list yet, so it must not be used for lookup
    // while reading.
    auto v = opt_u64(j, key, at);
    if (!v) return std::nullopt;
    return index_value(*v, list, join(at, key));
  }
  uint32_t req_index(const Json& j, std::string_view key, size_t Counts::*list, const std::string& at) {
    auto v = opt_index(j, key, list, at);
    if (!v) fail(at, fmt::format("missing field `{}`", key));
    return *v;
  }
  uint32_t index_value(uint64_t v, size_t Counts::*list, const std::string& at) {
    const uint32_t index = to_u32(v, at);
    // The index is noted with its list and path, so that a later failure can still say where it
    // stood.
    pending_.push_back({index, list, at});
    return index;
  }

  static float number(const Json& v, const std::string& at) {
    if (!v.is_number()) fail(at, "expected a number");
    return v.get<float>();
  }
  static std::optional<float> opt_number(const Json& j, std::string_view key, const std::string& at) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    return number(*v, join(at, key));
  }
  // The length must match exactly: a translation of two or four numbers fails instead of being
  // padded or cut.
  template <size_t N>
  static std::optional<std::array<float, N>> opt_floats(const Json& j, std::string_view key, const std::string& at) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    const std::string here = join(at, key);
    if (!v->is_array() || v->size() != N) fail(here, fmt::format("expected an array of {} numbers", N));
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = number((*v)[i], here);
    return out;
  }
  static std::optional<std::string> opt_string(const Json& j, std::string_view key, const std::string& at) {
    const Json* v = member(j, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(join(at, key), "expected a string");
    return v->get<std::string>();
  }
  // Gives null for a missing key, so callers still have to test the pointer; a value that is not
  // an object fails here.
  static const Json* opt_object(const Json& j, std::string_view key, const std::string& at) {
    const Json* v = member(j, key);
    if (v && !v->is_object()) fail(join(at, key), "expected an object");
    return v;
  }

  void read_asset() {
    const Json* asset = opt_object(root_, "asset", "");
    if (!asset) fail("", "missing field `asset`");
    auto version = opt_string(*asset, "version", "asset");
    if (!version) fail("asset", "missing field `version`");
    // Compares the major version with its dot: "2.0" and "2.1" pass, while "2" and "20" do not.
    if (version->size() < 2 || version->compare(0, 2, "2.") != 0)
      fail("asset.version", fmt::format("unsupported glTF version {}", *version));
    // A required extension is one the file cannot be loaded correctly without, so a name other
    // than the one handled in material fails the whole document.
    if (const Json* required = member(root_, "extensionsRequired")) {
      if (!required->is_array()) fail("extensionsRequired", "expected an array");
      for (const Json& e : *required) {
        if (!e.is_string()) fail("extensionsRequired", "expected a string");
        if (e.get<std::string>() != "KHR_materials_emissive_strength")
          fail("extensionsRequired", fmt::format("unsupported extension {}", e.get<std::string>()));
      }
    }
  }

  Buffer buffer(const Json& j, const std::string& at) {
    // The uri may be missing: in a GLB the first buffer can take its bytes from the binary chunk.
    return Buffer{opt_string(j, "uri", at), req_u64(j, "byteLength", at)};
  }

  BufferView view(const Json& j, const std::string& at) {
    // Only the fields are checked here. Whether offset and length lie inside the loaded buffer is
    // tested by view_bytes when an accessor is opened.
    BufferView v;
    v.buffer = req_index(j, "buffer", &Counts::buffers, at);
    v.byte_offset = opt_u64(j, "byteOffset", at).value_or(0);
    v.byte_length = req_u64(j, "byteLength", at);
    if (auto stride = opt_u64(j, "byteStride", at)) {
      // 0 is read as no stride, as some exporters write it.
      if (*stride != 0 && (*stride < 4 || *stride > 252)) fail(join(at, "byteStride"), "stride out of range");
      // A 0 is stored as it is; the accessor code treats it like a missing stride and uses the
      // element size.
      v.byte_stride = static_cast<uint32_t>(*stride);
    }
    return v;
  }

  // The cast needs the enumerators to have the same numbers as the file. Each accepted number is
  // listed, since 5124 lies in between and is not valid in glTF.
  static ComponentType component_type(uint64_t v, const std::string& at) {
    switch (v) {
      case 5120:
      case 5121:
      case 5122:
      case 5123:
      case 5125:
      case 5126: return ComponentType(v);
      default: fail(at, fmt::format("invalid component type {}", v));
    }
  }

  static AccessorType accessor_type(const std::string& t, const std::string& at) {
    static constexpr std::pair<std::string_view, AccessorType> names[] = {
        {"SCALAR", AccessorType::Scalar}, {"VEC2", AccessorType::Vec2}, {"VEC3", AccessorType::Vec3},
        {"VEC4", AccessorType::Vec4},     {"MAT2", AccessorType::Mat2}, {"MAT3", AccessorType::Mat3},
        {"MAT4", AccessorType::Mat4}};
    // The match is exact and case-sensitive, so "vec3" fails.
    for (auto [name, type] : names)
      if (t == name) return type;
    fail(at, fmt::format("invalid accessor type {}", t));
  }

  Accessor accessor(const Json& j, const std::string& at) {
    Accessor a;
    // An accessor without a view is allowed; the reader takes its elements as zeros, provided
    // there are sparse values.
    a.buffer_view = opt_index(j, "bufferView", &Counts::views, at);
    a.byte_offset = opt_u64(j, "byteOffset", at).value_or(0);
    a.component_type = component_type(req_u64(j, "componentType", at), join(at, "componentType"));
    if (const Json* n = member(j, "normalized")) {
      if (!n->is_boolean()) fail(join(at, "normalized"), "expected a boolean");
      a.normalized = n->get<bool>();
    }
    a.count = to_u32(req_u64(j, "count", at), join(at, "count"));
    // The readers count on this, as their range check works with count - 1.
    if (a.count == 0) fail(join(at, "count"), "an accessor holds at least one element");
    auto type = opt_string(j, "type", at);
    if (!type) fail(at, "missing field `type`");
    a.type = accessor_type(*type, join(at, "type"));
    // Only the first component is kept, and a missing or odd value is ignored instead of failing.
    // The animation import passes it on as the input's maximum.
    if (const Json* max = member(j, "max"); max && max->is_array() && !max->empty() && (*max)[0].is_number())
      a.max_first = (*max)[0].get<float>();
    if (const Json* s = opt_object(j, "sparse", at)) {
      const std::string here = join(at, "sparse");
      Sparse sparse;
      sparse.count = to_u32(req_u64(*s, "count", here), join(here, "count"));
      // No more replacements than elements: with a count of 10, sparse counts from 1 to 10 pass.
      if (sparse.count == 0 || sparse.count > a.count) fail(join(here, "count"), "sparse count out of range");
      const Json* indices = opt_object(*s, "indices", here);
      const Json* values = opt_object(*s, "values", here);
      if (!indices) fail(here, "missing field `indices`");
      if (!values) fail(here, "missing field `values`");
      // Both paths are built once, so that messages tell the indices part from the values part.
      const std::string ih = join(here, "indices"), vh = join(here, "values");
      sparse.indices_view = req_index(*indices, "bufferView", &Counts::views, ih);
      sparse.indices_offset = opt_u64(*indices, "byteOffset", ih).value_or(0);
      sparse.indices_type = component_type(req_u64(*indices, "componentType", ih), join(ih, "componentType"));
      // Because only the three unsigned types get through, the accessor reader can take whatever
      // is not a byte or a short as a 32-bit index.
      if (sparse.indices_type != ComponentType::UnsignedByte && sparse.indices_type != ComponentType::UnsignedShort &&
          sparse.indices_type != ComponentType::UnsignedInt)
        fail(join(ih, "componentType"), "sparse indices are unsigned integers");
      sparse.values_view = req_index(*values, "bufferView", &Counts::views, vh);
      sparse.values_offset = opt_u64(*values, "byteOffset", vh).value_or(0);
      a.sparse = sparse;
    }
    return a;
  }

  Image image(const Json& j, const std::string& at) {
    Image i{opt_string(j, "uri", at), opt_index(j, "bufferView", &Counts::views, at)};
    // The two flags are equal when both sources are given or neither is, so one comparison refuses
    // both cases.
    if (i.uri.has_value() == i.buffer_view.has_value()) fail(at, "an image has either a uri or a bufferView");
    return i;
  }

  Sampler sampler(const Json& j, const std::string& at) {
    Sampler s;
    if (auto f = opt_u64(j, "magFilter", at)) {
      if (*f != 9728 && *f != 9729) fail(join(at, "magFilter"), fmt::format("invalid filter {}", *f));
      s.mag_filter = static_cast<uint32_t>(*f);
    }
    if (auto f = opt_u64(j, "minFilter", at)) {
      // Accepts the two values magFilter takes and the range 9984 to 9987, so 9730 and 9988 both
      // fail.
      if (*f != 9728 && *f != 9729 && (*f < 9984 || *f > 9987)) fail(join(at, "minFilter"), fmt::format("invalid filter {}", *f));
      s.min_filter = static_cast<uint32_t>(*f);
    }
    auto wrap = [&](std::string_view key) -> uint32_t {
      auto w = opt_u64(j, key, at);
      // A missing wrap mode gets the default of the glTF standard. Unlike the filters, which stay
      // unset, a wrap mode has a value after reading.
      if (!w) return 10497;
      if (*w != 33071 && *w != 33648 && *w != 10497) fail(join(at, key), fmt::format("invalid wrap mode {}", *w));
      return static_cast<uint32_t>(*w);
    };
    s.wrap_s = wrap("wrapS");
    s.wrap_t = wrap("wrapT");
    return s;
  }

  Texture texture(const Json& j, const std::string& at) {
    // The source image is required here, although the sampler may be left out.
    return Texture{opt_index(j, "sampler", &Counts::samplers, at), req_index(j, "source", &Counts::images, at)};
  }

  std::optional<uint32_t> texture_ref(const Json& j, std::string_view key, const std::string& at) {
    const Json* t = opt_object(j, key, at);
    if (!t) return std::nullopt;
    // Only the index is taken from the reference. A reference without one fails; a missing
    // reference gives none.
    return req_index(*t, "index", &Counts::textures, join(at, key));
  }

  Material material(const Json& j, const std::string& at) {
    Material m;
    if (const Json* pbr = opt_object(j, "pbrMetallicRoughness", at)) {
      const std::string here = join(at, "pbrMetallicRoughness");
      // When the factor is missing, the value the Material starts with stays.
      if (auto c = opt_floats<4>(*pbr, "baseColorFactor", here)) m.base_color_factor = *c;
      m.base_color_texture = texture_ref(*pbr, "baseColorTexture", here);
      // A missing factor counts as 1, as glTF defines it. If the whole block is missing, these
      // lines are skipped and the Material's initial values stay.
      m.metallic_factor = opt_number(*pbr, "metallicFactor", here).value_or(1.0f);
      m.roughness_factor = opt_number(*pbr, "roughnessFactor", here).value_or(1.0f);
      m.metallic_roughness_texture = texture_ref(*pbr, "metallicRoughnessTexture", here);
    }
    m.normal_texture = texture_ref(j, "normalTexture", at);
    m.occlusion_texture = texture_ref(j, "occlusionTexture", at);
    m.emissive_texture = texture_ref(j, "emissiveTexture", at);
    if (auto e = opt_floats<3>(j, "emissiveFactor", at)) m.emissive_factor = *e;
    if (const Json* ext = opt_object(j, "extensions", at)) {
      const std::string here = join(at, "extensions");
      // The strength is read wherever the extension appears on a material, whether or not the file
      // lists it as required. An empty extension object gives 1.
      if (const Json* s = opt_object(*ext, "KHR_materials_emissive_strength", here))
        m.emissive_strength = opt_number(*s, "emissiveStrength", join(here, "KHR_materials_emissive_strength")).value_or(1.0f);
    }
    return m;
  }

  // Serves both a primitive's attributes and its morph targets; target is true for the latter,
  // which keep only position, normal and tangent.
  Attributes attributes(const Json& j, const std::string& at, bool target) {
    if (!j.is_object()) fail(at, "expected an object");
    Attributes a;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string here = join(at, it.key());
      // Runs before the name is looked at, so an attribute that is not kept, such as COLOR_0, must
      // still hold a valid accessor index.
      const uint32_t index = index_value(unsigned_value(it.value(), here), &Counts::accessors, here);
      const std::string& k = it.key();
      if (k == "POSITION") a.position = index;
      else if (k == "NORMAL") a.normal = index;
      else if (k == "TANGENT") a.tangent = index;
      else if (!target && k == "TEXCOORD_0") a.tex_coord0 = index;
      else if (!target && k == "JOINTS_0") a.joints0 = index;
      else if (!target && k == "WEIGHTS_0") a.weights0 = index;
    }
    return a;
  }

  Primitive primitive(const Json& j, const std::string& at) {
    if (!j.is_object()) fail(at, "expected an object");
    Primitive p;
    const Json* attrs = member(j, "attributes");
    if (!attrs) fail(at, "missing field `attributes`");
    p.attributes = attributes(*attrs, join(at, "attributes"), false);
    // A primitive without indices or material is accepted and leaves the field empty.
    p.indices = opt_index(j, "indices", &Counts::accessors, at);
    p.material = opt_index(j, "material", &Counts::materials, at);
    if (auto mode = opt_u64(j, "mode", at)) {
      // The valid modes are 0 to 6; when the key is missing, the Primitive's initial mode stays.
      if (*mode > 6) fail(join(at, "mode"), fmt::format("invalid mode {}", *mode));
      p.mode = static_cast<uint32_t>(*mode);
    }
    // Targets are kept in file order, as weights and names refer to them by position. Their number
    // is not compared between the primitives of a mesh.
    if (const Json* targets = member(j, "targets")) {
      const std::string here = join(at, "targets");
      if (!targets->is_array()) fail(here, "expected an array");
      for (size_t i = 0; i < targets->size(); ++i)
        p.targets.push_back(attributes((*targets)[i], fmt::format("{}[{}]", here, i), true));
    }
    return p;
  }

  Mesh mesh(const Json& j, const std::string& at) {
    Mesh m;
    const Json* primitives = member(j, "primitives");
    // A value of the wrong type gets the same message as a missing one. An empty array passes, so
    // users of a mesh must expect one without primitives.
    if (!primitives || !primitives->is_array()) fail(at, "missing field `primitives`");
    for (size_t i = 0; i < primitives->size(); ++i)
      m.primitives.push_back(primitive((*primitives)[i], fmt::format("{}.primitives[{}]", at, i)));
    if (const Json* w = member(j, "weights")) {
      if (!w->is_array()) fail(join(at, "weights"), "expected an array");
      for (const Json& v : *w) m.weights.push_back(number(v, join(at, "weights")));
    }
    if (const Json* extras = member(j, "extras")) {
      // The extras are also kept whole, as JSON text, whatever their type.
      m.extras = extras->dump();
      if (extras->is_object()) {
        auto names = extras->find("targetNames");
        if (names != extras->end() && names->is_array()) {
          // Names are taken all or not at all: for ["smile", 3] the loop stops at the number and
          // target_names is left alone. Since extras are free-form, this does not fail the file.
          std::vector<std::string> out;
          bool strings = true;
          for (const Json& n : *names) {
            if (!n.is_string()) {
              strings = false;
              break;
            }
            out.push_back(n.get<std::string>());
          }
          if (strings) m.target_names = std::move(out);
        }
      }
    }
    return m;
  }

  // Reads an array of indices into one list. A missing key gives an empty result, so a caller that
  // requires the key must test for it first.
  std::vector<uint32_t> indices(const Json& j, std::string_view key, size_t Counts::*list, const std::string& at) {
    std::vector<uint32_t> out;
    const Json* v = member(j, key);
    if (!v) return out;
    const std::string here = join(at, key);
    if (!v->is_array()) fail(here, "expected an array");
    out.reserve(v->size());
    for (size_t i = 0; i < v->size(); ++i) {
      const std::string item = fmt::format("{}[{}]", here, i);
      // Each entry is noted with its own path, such as "nodes[0].children[2]".
      out.push_back(index_value(unsigned_value((*v)[i], item), list, item));
    }
    return out;
  }

  Node node(const Json& j, const std::string& at) {
    Node n;
    // Of the indices below, the camera's is read only to have it checked; its value is not kept.
    n.name = opt_string(j, "name", at);
    n.mesh = opt_index(j, "mesh", &Counts::meshes, at);
    n.skin = opt_index(j, "skin", &Counts::skins, at);
    (void)opt_index(j, "camera", &Counts::cameras, at);
    n.children = indices(j, "children", &Counts::nodes, at);
    // A matrix and separate translation, rotation and scale are read independently, and a node
    // that has both keeps both.
    n.matrix = opt_floats<16>(j, "matrix", at);
    n.translation = opt_floats<3>(j, "translation", at);
    n.rotation = opt_floats<4>(j, "rotation", at);
    n.scale = opt_floats<3>(j, "scale", at);
    return n;
  }

  Skin skin(const Json& j, const std::string& at) {
    Skin s;
    // The skeleton index that follows is checked like the others but not stored.
    s.inverse_bind_matrices = opt_index(j, "inverseBindMatrices", &Counts::accessors, at);
    (void)opt_index(j, "skeleton", &Counts::nodes, at);
    // Tested apart because indices would take a missing key for an empty list.
    if (!member(j, "joints")) fail(at, "missing field `joints`");
    s.joints = indices(j, "joints", &Counts::nodes, at);
    return s;
  }

  Animation animation(const Json& j, const std::string& at) {
    Animation a;
    a.name = opt_string(j, "name", at);
    const Json* samplers = member(j, "samplers");
    const Json* channels = member(j, "channels");
    // Samplers are read before channels, as each channel is checked against them on the spot.
    if (!samplers || !samplers->is_array()) fail(at, "missing field `samplers`");
    if (!channels || !channels->is_array()) fail(at, "missing field `channels`");
    for (size_t i = 0; i < samplers->size(); ++i) {
      const std::string here = fmt::format("{}.samplers[{}]", at, i);
      const Json& s = (*samplers)[i];
      if (!s.is_object()) fail(here, "expected an object");
      AnimationSampler out;
      out.input = req_index(s, "input", &Counts::accessors, here);
      out.output = req_index(s, "output", &Counts::accessors, here);
      // Without the key, the sampler keeps its initial interpolation.
      if (auto interpolation = opt_string(s, "interpolation", here)) {
        if (*interpolation != "LINEAR" && *interpolation != "STEP" && *interpolation != "CUBICSPLINE")
          fail(join(here, "interpolation"), fmt::format("invalid interpolation {}", *interpolation));
        out.interpolation = *interpolation;
      }
      a.samplers.push_back(std::move(out));
    }
    for (size_t i = 0; i < channels->size(); ++i) {
      const std::string here = fmt::format("{}.channels[{}]", at, i);
      const Json& c = (*channels)[i];
      if (!c.is_object()) fail(here, "expected an object");
      AnimationChannel out;
      const uint64_t sampler = req_u64(c, "sampler", here);
      // This index points into the animation's own samplers, not into a document-wide list, so it
      // is compared right away and never reaches pending_. Comparing before the cast also keeps
      // large values from being cut down to valid ones.
      if (sampler >= a.samplers.size()) fail(join(here, "sampler"), fmt::format("invalid index {}", sampler));
      out.sampler = static_cast<uint32_t>(sampler);
      const Json* target = opt_object(c, "target", here);
      if (!target) fail(here, "missing field `target`");
      const std::string th = join(here, "target");
      // A target without a node is accepted; the animation import passes over such a channel.
      out.node = opt_index(*target, "node", &Counts::nodes, th);
      auto path = opt_string(*target, "path", th);
      if (!path) fail(th, "missing field `path`");
      // Limits the path to the four names that path_of in the animation import knows.
      if (*path != "translation" && *path != "rotation" && *path != "scale" && *path != "weights")
        fail(join(th, "path"), fmt::format("invalid path {}", *path));
      out.path = *path;
      a.channels.push_back(std::move(out));
    }
    return a;
  }

  // Scenes are not stored in the document; they are read only to have their node indices and the
  // default scene index checked. count_of has already made sure that "scenes" is an array if it is
  // there.
  void check_scenes() {
    auto scenes = root_.find("scenes");
    if (scenes != root_.end()) {
      for (size_t i = 0; i < scenes->size(); ++i) {
        const std::string at = fmt::format("scenes[{}]", i);
        if (!(*scenes)[i].is_object()) fail(at, "expected an object");
        // The call itself does the work by noting the indices; the returned values are not needed.
        for (uint32_t n : indices((*scenes)[i], "nodes", &Counts::nodes, at)) (void)n;
      }
    }
    (void)opt_index(root_, "scene", &Counts::scenes, "");
    // A second pass is needed because these indices were noted after check_indices had emptied the
    // list.
    for (const PendingIndex& p : pending_)
      if (p.value >= counts_.*p.list) fail(p.at, fmt::format("invalid index {}", p.value));
    pending_.clear();
  }

  void check_indices(const Document&) {
    // The sizes must be filled in before this, since counts_ starts at zero and would refuse each
    // index. A failure reads like "nodes[2].mesh: invalid index 9".
    for (const PendingIndex& p : pending_)
      if (p.value >= counts_.*p.list) fail(p.at, fmt::format("invalid index {}", p.value));
    pending_.clear();
  }

  // One parent per node and no cycle, so linking the tree can never loop.
  static void check_tree(const Document& d) {
    // Holds each node's parent, or -1 for a root. The signed 64-bit type leaves room for -1 beside
    // the whole range of 32-bit indices.
    std::vector<int64_t> parent(d.nodes.size(), -1);
    for (size_t i = 0; i < d.nodes.size(); ++i) {
      for (uint32_t c : d.nodes[i].children) {
        if (c == i) fail(fmt::format("nodes[{}]", i), "a node cannot be its own child");
        // Also catches a child listed twice under the same parent.
        if (parent[c] >= 0) fail(fmt::format("nodes[{}]", c), "a node has more than one parent");
        parent[c] = static_cast<int64_t>(i);
      }
    }
    // Walks up from every node; each walk marks its own nodes, and a walk that meets a node
    // marked by itself found a cycle.
    std::vector<size_t> walk(d.nodes.size(), SIZE_MAX);
    // Example: if 0 and 1 are each other's parent, the walk from 0 marks 0, marks 1 and is back at
    // 0, which has its own mark, so it fails. Reaching a node marked by an earlier walk ends the
    // loop quietly, as the way up from there has been followed before. Each node is marked once,
    // so the time grows linearly with the node count.
    for (size_t start = 0; start < d.nodes.size(); ++start) {
      size_t n = start;
      while (walk[n] == SIZE_MAX) {
        walk[n] = start;
        // A root ends the walk without a cycle.
        if (parent[n] < 0) break;
        n = static_cast<size_t>(parent[n]);
        if (walk[n] == start) fail(fmt::format("nodes[{}]", n), "the node tree has a cycle");
      }
    }
  }

  const Json& root_;
  Counts counts_{};
  std::vector<PendingIndex> pending_;
};

// Puts four bytes together with the lowest first, whatever the byte order of the machine: 02 00 00
// 00 gives 2. The caller must make sure that at + 4 bytes exist.
uint32_t read_u32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Chunk types in the form read_u32 returns them: the file bytes 4A 53 4F 4E come out as
// 0x4E4F534A.
constexpr uint32_t CHUNK_JSON = 0x4E4F534A;
constexpr uint32_t CHUNK_BIN = 0x004E4942;

}  // namespace

Result<Document, std::string> parse_document(std::span<const uint8_t> bytes) {
  try {
    // Without the GLB magic, the whole input is taken as JSON text.
    std::span<const uint8_t> json = bytes;
    std::optional<std::span<const uint8_t>> embedded;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
      // The header is 12 bytes: magic, version and total length. This test comes before the two
      // reads that follow.
      if (bytes.size() < 12) return Err{std::string("GLB: the header is cut short")};
      if (uint32_t version = read_u32(bytes, 4); version != 2)
        return Err{fmt::format("GLB: unsupported version {}", version)};
      const uint32_t length = read_u32(bytes, 8);
      // The stated length may be smaller than the input, and bytes behind it are ignored: a length
      // of 100 in 120 bytes passes, while 121 fails.
      if (length < 12 || length > bytes.size())
        return Err{fmt::format("GLB: length {} does not match the {} bytes", length, bytes.size())};
      std::span<const uint8_t> rest = bytes.subspan(12, length - 12);
      bool first = true;
      while (!rest.empty()) {
        if (rest.size() < 8) return Err{std::string("GLB: a chunk header is cut short")};
        const uint32_t chunk_length = read_u32(rest, 0), type = read_u32(rest, 4);
        // The test above guarantees 8 bytes, so the subtraction cannot go below zero.
        if (chunk_length > rest.size() - 8) return Err{fmt::format("GLB: chunk length {} runs past the end", chunk_length)};
        std::span<const uint8_t> content = rest.subspan(8, chunk_length);
        if (first) {
          // The JSON chunk has to come first; a later one would be skipped like an unknown type.
          if (type != CHUNK_JSON) return Err{std::string("GLB: the first chunk is not JSON")};
          json = content;
          first = false;
        } else if (type == CHUNK_BIN && !embedded) {
          // Only the first binary chunk is taken; further ones and chunks of other types are
          // stepped over.
          embedded = content;
        }
        // The chunk length is used as written, with no padding added: a chunk of 20 bytes moves on
        // by 28. The sum cannot wrap, as it was found to fit in what is left.
        rest = rest.subspan(8 + chunk_length);
      }
      // Reached with first still set when the stated length is exactly 12, a header without
      // chunks.
      if (first) return Err{std::string("GLB: no JSON chunk")};
    }
    auto tree = TESMO_TRY(parse_json(json));
    Document document = Reader(tree).read();
    // Stays empty for plain JSON and for a GLB without a binary chunk.
    document.embedded = embedded;
    return document;
  } catch (const Fail& f) {
    return Err{f.message};
  } catch (const std::exception& e) {
    // Covers exceptions thrown by the JSON library or the standard library, so they too reach the
    // caller as an error text.
    return Err{std::string(e.what())};
  }
}

}  // namespace tesmo::gltf
