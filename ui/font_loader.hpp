// Font files as resources: the loader for "ttf" and "otf" and the import options beside a font
// ("<file>.options": FontImportOptions(page_size: 1024)).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/notation/reader.hpp"
#include "resource/loader.hpp"
#include "resource/manager.hpp"
#include "ui/font.hpp"

namespace tesmo::ui {

class FontImportOptionsRecord final : public ImportOptions {
 public:
  FontImportOptionsRecord() = default;
  explicit FontImportOptionsRecord(FontImportOptions options) : options(options) {}

  // A page size outside 16..8192 rejects the text.
  static notation::ReadResult<FontImportOptionsRecord> read_notation(std::string_view text);
  void write_notation(notation::Writer& writer) const override;

  FontImportOptions options;
};

class FontLoader final : public ResourceLoader {
 public:
  // Holds the manager weakly: the manager owns its loaders.
  FontLoader(FontImportOptions default_options, const ResourceManager& manager)
      : default_options_(default_options), manager_(manager.shared_state()) {}

  std::vector<std::string_view> extensions() const override { return {"ttf", "otf"}; }
  Uuid data_type_uuid() const override { return Font::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
  Task<std::unique_ptr<ImportOptions>> try_load_import_settings(std::string path,
                                                                std::shared_ptr<ResourceIo> io) override;
  std::unique_ptr<ImportOptions> default_import_options() const override;

 private:
  FontImportOptions default_options_;
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
};

}  // namespace tesmo::ui
