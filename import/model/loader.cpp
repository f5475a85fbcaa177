/*
 * Picks a reader by file extension and turns its result into resource data. `ModelLoader::load`
 * runs a coroutine that obtains the manager, then the import options, then calls
 * `load_model_file`, which sends FBX files to the importer and native scenes through
 * `SceneLoader`. Failures travel up as a `ModelFileError`, whose `kind` tells which of its members
 * is filled, and become a load error at the last step.
 */
#include "import/model/loader.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/dyntype_constructors.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "import/model/duplicate_names.hpp"
#include "resource/path.hpp"
#include "scene/scene_loader.hpp"

namespace tesmo {

std::string ModelFileError::to_string() const {
  switch (kind) {
    case Kind::Visit: return "An error occurred while reading a data source: " + visit.to_string();
    case Kind::NotSupported: return "Model format is not supported: " + message;
    case Kind::Fbx: return fbx.text;
  }
  // Reached only if `kind` holds a value outside the enumeration.
  return {};
}

std::string ModelFileError::debug_text() const {
  switch (kind) {
    case Kind::Visit: return "Visit(" + visit.debug_text() + ")";
    case Kind::NotSupported: return "NotSupported(" + path_quoted(message) + ")";
    case Kind::Fbx: return "Fbx(" + fbx.debug + ")";
  }
  return {};
}

std::string model_extension(std::string_view path) {
  std::optional<std::string_view> extension = extension_of(path);
  if (!extension) return {};
  std::string text = decode_utf8_lossy(*extension);
  std::string lower;
  // The root locale keeps the result independent of the user's language; Turkish rules, for
  // example, would turn "I" into a dotless letter. "FBX" becomes "fbx", the form `load_model_file`
  // compares with.
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

namespace {

// The FBX branch: a scene whose root is named after the file, filled by the importer (which writes
// its own progress and timing lines), with its namesakes reported.
Task<Result<Model, ModelFileError>> load_fbx(std::string path, ModelImportOptions options,
                                             std::shared_ptr<ResourceIo> io, ResourceManager manager,
                                             FbxImporter importer) {
  Scene scene;
  // A path without a file name leaves the root with the name it was created with.
  if (std::optional<std::string_view> name = path_file_name(path))
    scene.graph.node(scene.graph.root()).base_mut().set_name(std::string_view(decode_utf8_lossy(*name)));
  // Calling an empty `std::function` would throw, so an unregistered importer is turned into an
  // ordinary FBX error first.
  if (!importer) {
    ModelFileError e;
    e.kind = ModelFileError::Kind::Fbx;
    e.fbx = {"FBX: An error has occurred: FBX import is not available", "Custom(\"FBX import is not available\")"};
    co_return Err{e};
  }
  // The importer fills `scene` by reference; it lives in this coroutine's frame and so stays in
  // place while the import is awaited. `path` is passed as a copy because the report below still
  // needs it.
  auto import = importer(scene, manager, io, path, std::move(options));
  auto imported = co_await import;
  if (imported.is_err()) {
    ModelFileError e;
    e.kind = ModelFileError::Kind::Fbx;
    e.fbx = std::move(imported).error();
    co_return Err{e};
  }
  report_duplicate_node_names(path, scene.graph);
  co_return Model(NodeMapping::UseNames, std::move(scene));
}

}  // namespace

Task<Result<Model, ModelFileError>> load_model_file(std::string path, ModelImportOptions options,
                                                    std::shared_ptr<ResourceIo> io,
                                                    std::shared_ptr<SerializationContext> serialization,
                                                    std::shared_ptr<DynTypeConstructorContainer> dyn_types,
                                                    ResourceManager manager, FbxImporter fbx_importer) {
  // Taken before `path` is moved into the FBX branch.
  const std::string extension = model_extension(path);
  if (extension == "fbx") {
    auto fbx = load_fbx(std::move(path), std::move(options), std::move(io), std::move(manager), std::move(fbx_importer));
    co_return co_await fbx;
  }
  if (extension == "rgs") {
    auto read = SceneLoader::read_file(path, io, std::move(serialization), std::move(dyn_types), manager);
    auto loader = co_await read;
    if (loader.is_err()) {
      ModelFileError e;
      e.kind = ModelFileError::Kind::Visit;
      e.visit = std::move(loader).error();
      co_return Err{e};
    }
    // Runs only on a loader that was read successfully, and gives the scene itself, with no error
    // to check.
    auto finish = SceneLoader::finish(std::move(loader).value());
    Scene scene = co_await finish;
    co_return Model(NodeMapping::UseHandles, std::move(scene));
  }
  // `kind` keeps its default, NotSupported. For a path without an extension the message ends after
  // the colon.
  ModelFileError e;
  e.message = "Unsupported model resource format: " + extension;
  co_return Err{e};
}

// False for "fbx", which this loader reads without counting it as native.
bool ModelLoader::is_native_extension(std::string_view extension) const { return eq_ignore_case_utf8(extension, "rgs"); }

LoaderFuture ModelLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  // A static coroutine taking everything by value: its frame owns the path, the options and the
  // shared handles, so the running task does not refer to the loader, and later changes to
  // `default_options` or `fbx_importer` do not reach it.
  struct Run {
    static LoaderFuture run(std::string path, std::shared_ptr<ResourceIo> io, ModelImportOptions defaults,
                            std::weak_ptr<Mutex<ResourceManagerState>> manager_state,
                            std::shared_ptr<SerializationContext> serialization,
                            std::shared_ptr<DynTypeConstructorContainer> dyn_types, FbxImporter importer) {
      // From here on the load holds the manager's state strongly, so it cannot vanish between the
      // awaits; if it is already gone, the load fails before any file is read.
      std::shared_ptr<Mutex<ResourceManagerState>> state = manager_state.lock();
      if (!state)
        co_return Err{load_error_from(VisitError::user("Resource manager must be available when loading models!"))};
      ResourceManager manager(std::move(state));
      // Copies of `path` and `io` go in, as both are moved into the load below.
      auto read_options = try_read_import_options(path, io);
      std::optional<ModelImportOptions> options = co_await read_options;
      // An options file replaces the defaults as a whole, with no merging by field: one that omits
      // `material_search_options` gives RecursiveUp even if `default_options` says
      // WorkingDirectory.
      auto load = load_model_file(std::move(path), options ? std::move(*options) : std::move(defaults), std::move(io),
                                  std::move(serialization), std::move(dyn_types), std::move(manager),
                                  std::move(importer));
      auto model = co_await load;
      if (model.is_err()) co_return Err{load_error_from(std::move(model).error())};
      co_return std::unique_ptr<ResourceData>(std::make_unique<Model>(std::move(model).value()));
    }
  };
  return Run::run(std::move(path), std::move(io), default_options, manager_, serialization, dyn_types, fbx_importer);
}

}  // namespace tesmo
