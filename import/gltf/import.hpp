// The glTF import: the bytes of a glTF or GLB file into the graph of a fresh scene, with its
// buffers, textures, materials, meshes, skins and node tree.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/task/task.hpp"
#include "import/gltf/document.hpp"
#include "import/gltf/error.hpp"
#include "resource/manager.hpp"
#include "import/model/imported_animation.hpp"
#include "import/model/options.hpp"
#include "scene/fwd.hpp"
#include "texture/texture_resource.hpp"

namespace tesmo {

struct GltfLoadContext {
  std::string path;  // the model's resource path
  ModelImportOptions options;
  std::shared_ptr<ResourceIo> io;  // reads external buffers
  ResourceManager resource_manager;  // texture requests and searches
  // Turns the file's animations into the scene's; empty: they are left out.
  AnimationImportStep animation_step;
};

// Where an image's bytes come from.
struct GltfImageSource {
  struct Path {
    std::string uri;
  };
  struct Bytes {
    std::vector<uint8_t> bytes;
  };
  struct BufferSlice {
    std::span<const uint8_t> bytes;
  };
  std::variant<Path, Bytes, BufferSlice> source;
};

// The buffer a relative URI names beside the model: the model's folder joined with the URI as
// written, "." and ".." resolved. None for an absolute URI or one that climbs above the start of
// the model's path (its working folder, or the root of an absolute path).
std::optional<std::string> resolve_relative_uri(std::string_view model_path, std::string_view uri);

// One source per image; a view past its buffer's loaded bytes is InvalidIndex.
Result<std::vector<GltfImageSource>, GltfMaterialError> collect_image_sources(
    const gltf::Document& document, std::span<const std::span<const uint8_t>> buffers);

// A new embedded texture decoded with the sampler's filters and wraps.
Result<TextureResource, TextureError> texture_from_gltf_image(const gltf::Sampler& sampler,
                                                              std::span<const uint8_t> bytes);

// Fills the graph; any failure ends the import, leaving what it added (the loader drops the
// scene). A material that cannot be built is logged and replaced by a standard one.
Task<Result<void, GltfLoadError>> import_gltf(std::span<const uint8_t> bytes, Graph& graph, GltfLoadContext context);

}  // namespace tesmo
