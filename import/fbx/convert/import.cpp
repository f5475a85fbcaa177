// The model loader's way into the FBX import: read, build the object graph, convert, and time
// each stage.
#include <chrono>

#include <fmt/format.h>

#include "core/log.hpp"
#include "import/fbx/convert/convert.hpp"
#include "import/fbx/document/document.hpp"

namespace tesmo {

namespace {

// A function rather than a lambda in the coroutine: a local of a lambda's type would be kept in
// the coroutine's frame.
std::chrono::milliseconds::rep stage_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

Task<Result<void, FbxError>> import_fbx_file(Scene& scene, ResourceManager manager, std::shared_ptr<ResourceIo> io,
                                             std::string path, ModelImportOptions options,
                                             AnimationImportStep animation_step) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto load = io->load_file(path);
  auto bytes = co_await load;
  if (bytes.is_err()) co_return Err{FbxError::file_load(std::move(bytes).error())};
  auto document = FbxDocument::read(*bytes);
  if (document.is_err()) co_return Err{std::move(document).error()};
  const Clock::time_point parsed = Clock::now();
  auto fbx = FbxScene::from_document(*document);
  if (fbx.is_err()) co_return Err{std::move(fbx).error()};
  const Clock::time_point prepared = Clock::now();
  auto convert = convert_fbx_scene(*fbx, std::move(manager), scene, path, std::move(options.material_search_options),
                                   std::move(animation_step));
  auto converted = co_await convert;
  if (converted.is_err()) co_return Err{std::move(converted).error()};
  const Clock::time_point done = Clock::now();
  Log::info(fmt::format("FBX {} loaded in {} ms\n\t- Parsing - {} ms\n\t- DOM Prepare - {} ms\n\t- Conversion - {} ms",
                        path, stage_ms(done - start), stage_ms(parsed - start), stage_ms(prepared - parsed),
                        stage_ms(done - prepared)));
  co_return Result<void, FbxError>{};
}

namespace {

// A coroutine of its own rather than a capturing coroutine lambda: the step is copied into the
// frame, so the load does not depend on the importer object outliving it.
Task<Result<void, FbxImportError>> import_for_loader(Scene& scene, ResourceManager manager,
                                                     std::shared_ptr<ResourceIo> io, std::string path,
                                                     ModelImportOptions options, AnimationImportStep animation_step) {
  auto import = import_fbx_file(scene, std::move(manager), std::move(io), std::move(path), std::move(options),
                                std::move(animation_step));
  auto imported = co_await import;
  if (imported.is_err()) co_return Err{FbxImportError{imported.error().message(), imported.error().debug_text()}};
  co_return Result<void, FbxImportError>{};
}

}  // namespace

FbxImporter fbx_importer(AnimationImportStep animation_step) {
  return [animation_step = std::move(animation_step)](Scene& scene, ResourceManager manager,
                                                      std::shared_ptr<ResourceIo> io, std::string path,
                                                      ModelImportOptions options) {
    return import_for_loader(scene, std::move(manager), std::move(io), std::move(path), std::move(options),
                             animation_step);
  };
}

}  // namespace tesmo
