/*
 * Turns the bytes of a glTF or GLB document into nodes of a graph. Buffers are gathered first,
 * because images, meshes, skins and animations read from them; image sources, textures and
 * materials follow, each list looked up by index from the step after it, and then come meshes,
 * nodes and the links between nodes. These lists keep the document's order and length, so a glTF
 * index is also a position in the list. A step's own error is wrapped into the load error on its
 * way up.
 */
#include "import/gltf/import.hpp"

#include "core/log.hpp"
#include "import/gltf/steps.hpp"
#include "import/gltf/uri.hpp"
#include "import/model/texture_search.hpp"
#include "resource/path.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

// Folder and URI names go through one stack, so a ".." in the URI can remove a name that came from
// the folder. With "models/car/car.gltf" and "../tex/a.bin" the stack holds models, car; ".."
// drops car, and the result is "models/tex/a.bin".
std::optional<std::string> resolve_relative_uri(std::string_view model_path, std::string_view uri) {
  const PathComponents u = path_components(uri);
  // Without this test a rooted URI would lose its root in the join and be placed below the model's
  // folder.
  if (u.has_root) return std::nullopt;
  std::optional<std::string> folder = path_parent(model_path);
  if (!folder) return std::nullopt;
  const PathComponents base = path_components(*folder);
  std::vector<std::string_view> names;
  for (const PathComponents* part : {&base, &u}) {
    for (std::string_view n : part->names) {
      if (n == ".") continue;
      if (n == "..") {
        // For the model "a/m.gltf" and the URI "../../x.bin" the first ".." removes "a" and the
        // second finds nothing left, so there is no result rather than a path outside the start.
        if (names.empty()) return std::nullopt;
        names.pop_back();
        continue;
      }
      names.push_back(n);
    }
  }
  // The names carry no root, so a rooted folder's first character is put back in front: "/m" and
  // "b.bin" give "/m/b.bin".
  std::string out = base.has_root ? std::string(1, (*folder)[0]) : std::string();
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += '/';
    out += names[i];
  }
  return out;
}

// Data URIs are decoded into bytes the source owns, relative URIs are kept as written for a later
// search, and buffer views become spans into `buffers`. The storage behind `buffers` must
// therefore outlive the returned list.
Result<std::vector<GltfImageSource>, GltfMaterialError> collect_image_sources(
    const gltf::Document& d, std::span<const std::span<const uint8_t>> buffers) {
  std::vector<GltfImageSource> sources;
  sources.reserve(d.images.size());
  // Each source is made in the list: g++ takes the fields of a moved temporary's other
  // alternatives for unset, and clang before 16 makes no aggregate from parentheses.
  auto add = [&sources](auto source) {
    // The new element starts as the variant's first alternative, an empty Path, and is then
    // switched to the alternative of the argument's type.
    sources.emplace_back().source.template emplace<decltype(source)>(std::move(source));
  };
  for (const gltf::Image& image : d.images) {
    if (image.uri) {
      const ParsedUri uri = parse_uri(*image.uri);
      // A data URI without a payload matches neither this branch nor the relative one, and so ends
      // as UnsupportedURI.
      if (uri.kind == UriKind::Data && uri.payload) {
        auto decoded = gltf_base64_decode(*uri.payload);
        if (decoded.is_err()) {
          GltfMaterialError e = GltfMaterialError::of(GltfMaterialError::Kind::Base64);
          e.base64 = decoded.error();
          return Err{e};
        }
        add(GltfImageSource::Bytes{std::move(decoded).value()});
      } else if (uri.kind == UriKind::Relative) {
        add(GltfImageSource::Path{*image.uri});
      } else {
        return Err{GltfMaterialError::of(GltfMaterialError::Kind::UnsupportedURI, *image.uri)};
      }
      continue;
    }
    const gltf::BufferView& view = d.buffer_views[*image.buffer_view];
    if (view.buffer >= buffers.size()) return Err{GltfMaterialError::of(GltfMaterialError::Kind::InvalidIndex)};
    std::span<const uint8_t> buffer = buffers[view.buffer];
    // The offset is tested first so that the subtraction cannot wrap, and the sum of offset and
    // length, which could overflow, is never formed. In a buffer of 100 bytes an offset of 90
    // leaves 10: a length of 10 passes, 11 is refused.
    if (view.byte_offset > buffer.size() || view.byte_length > buffer.size() - view.byte_offset)
      return Err{GltfMaterialError::of(GltfMaterialError::Kind::InvalidIndex)};
    add(GltfImageSource::BufferSlice{buffer.subspan(view.byte_offset, view.byte_length)});
  }
  return sources;
}

// The fresh id makes each call a separate resource, even when two glTF textures share one image.
Result<TextureResource, TextureError> texture_from_gltf_image(const gltf::Sampler& sampler,
                                                              std::span<const uint8_t> bytes) {
  return texture_resource::load_from_memory(Uuid::new_v4(), ResourceKind::Embedded, bytes,
                                            gltf_texture_options(sampler));
}

namespace {

using LoadKind = GltfLoadError::Kind;
using MaterialKind = GltfMaterialError::Kind;

// The path a texture found by URI is requested under, or none when a search finds nothing.
Task<std::optional<std::string>> find_texture(std::string uri, const GltfLoadContext& context) {
  return find_model_texture(uri, uri, context.path, context.options.material_search_options,
                            context.resource_manager.state()->resource_io);
}

// Textures come out in glTF order, because materials refer to them by position. The task keeps its
// parameters as references, so the document, sources and context must stay alive until it has
// finished.
Task<Result<std::vector<TextureResource>, GltfMaterialError>> import_textures(
    const gltf::Document& d, const std::vector<GltfImageSource>& sources, const GltfLoadContext& context) {
  std::vector<TextureResource> textures;
  textures.reserve(d.textures.size());
  const gltf::Sampler default_sampler;
  for (const gltf::Texture& texture : d.textures) {
    const gltf::Sampler& sampler = texture.sampler ? d.samplers[*texture.sampler] : default_sampler;
    if (texture.source >= sources.size()) co_return Err{GltfMaterialError::of(MaterialKind::InvalidIndex)};
    const GltfImageSource& source = sources[texture.source];
    // Filled by whichever in-memory alternative the source holds; a Path takes its own branch
    // below and never reaches the decoding.
    std::span<const uint8_t> bytes;
    if (const auto* b = std::get_if<GltfImageSource::Bytes>(&source.source)) bytes = b->bytes;
    if (const auto* s = std::get_if<GltfImageSource::BufferSlice>(&source.source)) bytes = s->bytes;
    // An external texture goes through the resource manager under the path the search found. The
    // glTF sampler plays no part on this route.
    if (const auto* p = std::get_if<GltfImageSource::Path>(&source.source)) {
      auto find = find_texture(p->uri, context);
      std::optional<std::string> path = co_await find;
      if (!path) co_return Err{GltfMaterialError::of(MaterialKind::TextureNotFound, p->uri)};
      auto requested = context.resource_manager.request<Texture>(*path);
      if (requested.is_err()) {
        GltfMaterialError e = GltfMaterialError::of(MaterialKind::Load);
        e.load = LoadError::message(std::move(requested).error());
        co_return Err{e};
      }
      // The requested texture is stored as returned; nothing here waits for its loading to finish.
      textures.push_back(std::move(requested).value());
      continue;
    }
    auto decoded = texture_from_gltf_image(sampler, bytes);
    if (decoded.is_err()) {
      GltfMaterialError e = GltfMaterialError::of(MaterialKind::Texture);
      e.texture = std::move(decoded).error();
      co_return Err{e};
    }
    textures.push_back(std::move(decoded).value());
  }
  co_return textures;
}

// Puts out exactly one entry per glTF material, since primitives pick theirs by index. If the
// second of three failed and were left out, the third would move from index 2 to 1 and surfaces
// would get the wrong material.
std::vector<MaterialResource> import_materials(const gltf::Document& d, std::span<const TextureResource> textures) {
  std::vector<MaterialResource> materials;
  materials.reserve(d.materials.size());
  for (const gltf::Material& m : d.materials) {
    auto material = gltf_material(m, textures);
    if (material.is_err()) {
      Log::err("glTF material failed to import. Reason: " + material.error().to_string());
      materials.emplace_back(UntypedResource::new_embedded(std::make_unique<Material>(Material::standard())));
      continue;
    }
    materials.emplace_back(UntypedResource::new_embedded(std::make_unique<Material>(std::move(material).value())));
  }
  return materials;
}

}  // namespace

// The context is held by value in the coroutine, but `bytes` and `graph` belong to the caller and
// must stay alive until the task is done.
Task<Result<void, GltfLoadError>> import_gltf(std::span<const uint8_t> bytes, Graph& graph, GltfLoadContext context) {
  auto parsed = gltf::parse_document(bytes);
  if (parsed.is_err()) co_return Err{GltfLoadError::of(LoadKind::Gltf, std::move(parsed).error())};
  const gltf::Document& d = *parsed;

  // Buffers read or decoded here are owned by `owned`; the embedded chunk stays in `bytes`.
  std::vector<std::vector<uint8_t>> owned;
  owned.reserve(d.buffers.size());
  std::vector<std::span<const uint8_t>> buffers;
  buffers.reserve(d.buffers.size());
  bool embedded_taken = false;
  for (const gltf::Buffer& buffer : d.buffers) {
    // A buffer without a URI stands for the embedded chunk, which can be claimed once. A second
    // such buffer fails just like a missing chunk.
    if (!buffer.uri) {
      if (!d.embedded || embedded_taken) co_return Err{GltfLoadError::of(LoadKind::MissingEmbeddedBin)};
      embedded_taken = true;
      buffers.push_back(*d.embedded);
      continue;
    }
    const ParsedUri uri = parse_uri(*buffer.uri);
    if (uri.kind == UriKind::Data && uri.payload) {
      auto decoded = gltf_base64_decode(*uri.payload);
      if (decoded.is_err()) co_return Err{GltfLoadError::from(decoded.error())};
      owned.push_back(std::move(decoded).value());
    } else if (uri.kind == UriKind::Relative) {
      // Tested apart from the resolving below, which gives none for a bad model path and a bad URI
      // alike; this way each gets its own error.
      if (!path_parent(context.path)) co_return Err{GltfLoadError::of(LoadKind::InvalidPath)};
      // Outside input must not steer the read out of the model's tree.
      std::optional<std::string> path = resolve_relative_uri(context.path, *buffer.uri);
      if (!path) co_return Err{GltfLoadError::of(LoadKind::UnsupportedURI, *buffer.uri)};
      auto load = context.io->load_file(*path);
      auto read = co_await load;
      if (read.is_err()) co_return Err{GltfLoadError::from(std::move(read).error())};
      owned.push_back(std::move(read).value());
    } else {
      co_return Err{GltfLoadError::of(LoadKind::UnsupportedURI, *buffer.uri)};
    }
    // The span points at the bytes held by the last entry of `owned`, so that entry must not be
    // resized afterwards. One span is added per buffer, which keeps positions equal to glTF buffer
    // indices.
    buffers.push_back(owned.back());
  }
  const gltf::BufferData data{buffers};

  auto sources = collect_image_sources(d, buffers);
  if (sources.is_err()) co_return Err{GltfLoadError::from(std::move(sources).error())};
  auto textures_task = import_textures(d, *sources, context);
  auto textures = co_await textures_task;
  if (textures.is_err()) co_return Err{GltfLoadError::from(std::move(textures).error())};
  const std::vector<MaterialResource> materials = import_materials(d, *textures);

  // Skins are read before the nodes are made, because a node receives its inverse bind matrix when
  // it is built.
  const std::vector<std::vector<SkinJoint>> skins = read_skin_joints(d, data);
  auto meshes = import_meshes(d, materials, data);
  if (meshes.is_err()) co_return Err{std::move(meshes).error()};
  auto nodes = import_nodes(d, graph, skins, *meshes);
  if (nodes.is_err()) co_return Err{std::move(nodes).error()};
  // Linking waits until every node exists, as a children list may name a node that comes later in
  // the document.
  auto linked = link_node_children(d, graph, *nodes);
  if (linked.is_err()) co_return Err{std::move(linked).error()};
  // Animations come last because their sources are read against the finished node records.
  if (context.animation_step && !d.animations.empty())
    context.animation_step(read_animation_sources(d, data, *nodes), graph);
  co_return Result<void, GltfLoadError>{};
}

}  // namespace tesmo
