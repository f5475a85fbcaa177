// Texture files as resources: the loader the resource manager calls for texture paths, and the
// built-in textures as built-in resources.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/notation/reader.hpp"
#include "resource/loader.hpp"
#include "resource/manager.hpp"
#include "texture/import_options.hpp"

namespace tesmo {

// Texture import options as the resource side sees them: a record it can box and save.
class TextureImportOptionsRecord final : public ImportOptions {
 public:
  TextureImportOptionsRecord() = default;
  explicit TextureImportOptionsRecord(TextureImportOptions options) : options(options) {}

  static notation::ReadResult<TextureImportOptionsRecord> read_notation(std::string_view text);
  void write_notation(notation::Writer& writer) const override;

  TextureImportOptions options;
};

class TextureLoader final : public ResourceLoader {
 public:
  explicit TextureLoader(TextureImportOptions default_options = {}) : default_options_(default_options) {}

  std::vector<std::string_view> extensions() const override;
  Uuid data_type_uuid() const override;
  // Reads the options file (the defaults when there is none or it is unusable), then the file.
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
  Task<std::unique_ptr<ImportOptions>> try_load_import_settings(std::string path,
                                                                std::shared_ptr<ResourceIo> io) override;
  std::unique_ptr<ImportOptions> default_import_options() const override;

 private:
  TextureImportOptions default_options_;
};

// External resources with fixed uuids, made on first use and shared for the rest of the run.
const BuiltInResource& pure_color_built_in();
const BuiltInResource& default_texture_built_in();

}  // namespace tesmo
