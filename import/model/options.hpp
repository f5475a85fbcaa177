// How an imported model finds the textures its materials name, read from the ".options" file
// beside the model (car.glb -> car.glb.options).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/notation/reader.hpp"
#include "core/reflect/describe.hpp"
#include "core/task/task.hpp"
#include "resource/io.hpp"
#include "resource/loader.hpp"

namespace tesmo {

struct MaterialSearchOptions {
  // Declaration order.
  enum class Kind : uint8_t { MaterialsDirectory, RecursiveUp, WorkingDirectory, UsePathDirectly };
  Kind kind = Kind::RecursiveUp;
  std::filesystem::path directory{};  // MaterialsDirectory

  static MaterialSearchOptions materials_directory(std::filesystem::path directory) {
    return MaterialSearchOptions{Kind::MaterialsDirectory, std::move(directory)};
  }
  // RecursiveUp, WorkingDirectory, UsePathDirectly, MaterialsDirectory("a/b").
  std::string debug_text() const;
  bool operator==(const MaterialSearchOptions&) const = default;
};

struct ModelImportOptions {
  MaterialSearchOptions material_search_options;

  // ModelImportOptions { material_search_options: RecursiveUp }
  std::string debug_text() const;
  bool operator==(const ModelImportOptions&) const = default;
};

// The record with or without its name ModelImportOptions; an absent field is RecursiveUp,
// other fields are skipped, a repeated field or another variant is an error.
Result<ModelImportOptions, notation::Error> parse_model_import_options(std::string_view text);
// "(\r\n    material_search_options: RecursiveUp,\r\n)"
Result<std::string, notation::Error> model_import_options_text(const ModelImportOptions& options);
// Through a temporary file and a rename, so a failure never leaves the file empty; a failure
// logs "Operation failed! Reason: <text>" and gives false.
bool save_model_import_options(const ModelImportOptions& options, const std::string& path);

// The options file of the model at `path`, or none: silently when there is no file, after a
// warning when it cannot be read or is malformed.
Task<std::optional<ModelImportOptions>> try_read_import_options(std::string path, std::shared_ptr<ResourceIo> io);

class DebugFormatter;
// The text of debug_text(); with the reflection tables of both types in options_reflect.cpp.
void debug_form(DebugFormatter& f, const MaterialSearchOptions& options);

// The options as the boxed object loaders hand out.
class ModelImportOptionsRecord final : public ImportOptions {
 public:
  ModelImportOptionsRecord() = default;
  explicit ModelImportOptionsRecord(ModelImportOptions o) : options(std::move(o)) {}
  static notation::ReadResult<ModelImportOptionsRecord> read_notation(std::string_view text);
  void write_notation(notation::Writer& writer) const override;

  ModelImportOptions options;
};

// What the model loaders answer for their import settings.
Task<std::unique_ptr<ImportOptions>> load_model_import_settings(std::string path, std::shared_ptr<ResourceIo> io);

// The answers both model loaders (glTF; native scenes and FBX) share: the model data type, the
// options file beside the model, RecursiveUp as the default options object whatever the stored
// defaults, and the defaults a model without an options file is loaded with.
class ModelResourceLoader : public ResourceLoader {
 public:
  Uuid data_type_uuid() const override;
  Task<std::unique_ptr<ImportOptions>> try_load_import_settings(std::string path,
                                                                std::shared_ptr<ResourceIo> io) override {
    return load_model_import_settings(std::move(path), std::move(io));
  }
  std::unique_ptr<ImportOptions> default_import_options() const override {
    return std::make_unique<ModelImportOptionsRecord>();
  }

  ModelImportOptions default_options;
};

}  // namespace tesmo

// Built in import/model/options_reflect.cpp.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::MaterialSearchOptions>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ModelImportOptions>();
