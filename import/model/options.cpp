/*
 * Converts model import options to and from notation text, saves that text, and reads it back for
 * the loaders. Parser, writer and debug text share one table of variant names.
 * `ModelImportOptionsRecord` wraps the plain options for the settings reader, which both reading
 * tasks at the end use; they differ in what they hand out, plain options or a boxed object.
 */
#include "import/model/options.hpp"

#include <array>

#include "core/log.hpp"
#include "core/notation/rules.hpp"
#include "core/notation/writer.hpp"
#include "core/save_file.hpp"
#include "resource/path.hpp"
#include "scene/model.hpp"

namespace tesmo {

namespace {
constexpr std::array<notation::FieldSpec, 1> FIELDS{{{"material_search_options"}}};
// Must keep the order of `MaterialSearchOptions::Kind`, because indices are cast to kinds and
// back: "RecursiveUp" is entry 1 and has the value 1.
constexpr std::array<std::string_view, 4> VARIANTS{"MaterialsDirectory", "RecursiveUp", "WorkingDirectory",
                                                   "UsePathDirectly"};
}  // namespace

std::string MaterialSearchOptions::debug_text() const {
  if (kind == Kind::MaterialsDirectory) return "MaterialsDirectory(" + path_quoted(directory.string()) + ")";
  return std::string(VARIANTS[static_cast<size_t>(kind)]);
}

std::string ModelImportOptions::debug_text() const {
  return "ModelImportOptions { material_search_options: " + material_search_options.debug_text() + " }";
}

Result<ModelImportOptions, notation::Error> parse_model_import_options(std::string_view text) {
  // Starts from the defaults; a field that is absent from the text never reaches the callback, so
  // its default remains.
  ModelImportOptions options;
  TESMO_TRY_VOID(notation::read_document(text, {.nesting_limit = 128}, [&](notation::Reader& r) {
    // FIELDS has a single entry, so the field index passed in carries no information and is
    // ignored.
    return notation::read_record(r, "ModelImportOptions", FIELDS, [&](size_t) -> notation::ReadResult<void> {
      // An unknown name returns an error here, so the index cast below is always one of the four
      // kinds.
      const size_t index = TESMO_TRY(notation::read_variant_name(r, "MaterialSearchOptions", VARIANTS));
      MaterialSearchOptions m;
      m.kind = static_cast<MaterialSearchOptions::Kind>(index);
      // Only this variant has a payload to read; for the others the name is the whole value.
      if (m.kind == MaterialSearchOptions::Kind::MaterialsDirectory) {
        TESMO_TRY_VOID(notation::read_newtype_payload(r, [&]() -> notation::ReadResult<void> {
          m.directory = TESMO_TRY(r.string());
          return {};
        }));
      }
      options.material_search_options = std::move(m);
      return {};
    });
  }));
  return options;
}

notation::ReadResult<ModelImportOptionsRecord> ModelImportOptionsRecord::read_notation(std::string_view text) {
  auto options = TESMO_TRY(parse_model_import_options(text));
  return ModelImportOptionsRecord(std::move(options));
}

// Writes the record without its type name, a form the parser accepts. A directory "a/b" comes out
// as MaterialsDirectory("a/b"), the other kinds as a bare name.
void ModelImportOptionsRecord::write_notation(notation::Writer& w) const {
  const MaterialSearchOptions& m = options.material_search_options;
  w.begin_record();
  w.field("material_search_options");
  if (m.kind == MaterialSearchOptions::Kind::MaterialsDirectory) {
    w.begin_newtype_variant("MaterialsDirectory");
    w.string(m.directory.string());
    w.end_newtype_variant();
  } else {
    w.identifier(VARIANTS[static_cast<size_t>(m.kind)]);
  }
  w.end_record();
}

Result<std::string, notation::Error> model_import_options_text(const ModelImportOptions& options) {
  notation::Writer writer;
  ModelImportOptionsRecord(options).write_notation(writer);
  // `write_notation` returns nothing, so a failure while writing can surface only in the result of
  // `finish`, which uses up the writer.
  return std::move(writer).finish();
}

bool save_model_import_options(const ModelImportOptions& options, const std::string& path) {
  // The text is made first, so a failure never touches the file.
  auto text = model_import_options_text(options);
  if (text.is_err()) {
    Log::err("Operation failed! Reason: " + text.error().to_string());
    return false;
  }
  // The span only borrows the bytes of `text`, which must stay alive until the call returns.
  auto saved = save_file(path, std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
  if (saved.is_err()) {
    Log::err("Operation failed! Reason: " + saved.error());
    return false;
  }
  return true;
}

Task<std::optional<ModelImportOptions>> try_read_import_options(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read = try_get_import_settings<ModelImportOptionsRecord>(std::move(path), std::move(io));
  std::optional<ModelImportOptionsRecord> record = co_await read;
  // A missing file and an unreadable one look alike from here on; `ModelLoader::load` answers both
  // with its defaults.
  if (!record) co_return std::nullopt;
  co_return std::move(record->options);
}

Task<std::unique_ptr<ImportOptions>> load_model_import_settings(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read = try_get_import_settings<ModelImportOptionsRecord>(std::move(path), std::move(io));
  std::optional<ModelImportOptionsRecord> record = co_await read;
  // Null rather than a default object, so a caller can tell having no usable file from a file that
  // spells out the defaults.
  if (!record) co_return nullptr;
  co_return std::unique_ptr<ImportOptions>(std::make_unique<ModelImportOptionsRecord>(std::move(*record)));
}

// Needs the full `Model` type, hence the include of scene/model.hpp above.
Uuid ModelResourceLoader::data_type_uuid() const { return Model::TYPE_UUID; }

}  // namespace tesmo
