/*
 * Connects textures to the resource system. A load is a coroutine that first awaits the import
 * settings, then the file's bytes, and then decodes them with the chosen options; a failed read or
 * decode is wrapped as a load error. Settings can also be loaded by themselves, with null standing
 * for no usable record. The built-in textures skip this path and are wrapped as finished resources
 * on first use.
 */
#include "texture/loader.hpp"

#include "texture/builtin.hpp"
#include "texture/decode.hpp"
#include "texture/error.hpp"
#include "texture/import_options_file.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {

// Gives the resource side's generic settings reader the texture parser; a parse error is passed on
// through the macro.
notation::ReadResult<TextureImportOptionsRecord> TextureImportOptionsRecord::read_notation(std::string_view text) {
  auto options = TESMO_TRY(parse_texture_import_options(text));
  return TextureImportOptionsRecord(options);
}

void TextureImportOptionsRecord::write_notation(notation::Writer& writer) const {
  write_texture_import_options_notation(options, writer);
}

namespace {

// The load error's object: its text is the texture error's own.
struct TextureLoadFailure {
  TextureError error;
  std::string to_string() const { return error.text(); }
  std::string debug_text() const { return error.debug_text(); }
};

// Wraps the texture error in an object that keeps it whole, so both its plain and its debug text
// stay available.
LoadError load_error(TextureError error) { return load_error_from(TextureLoadFailure{std::move(error)}); }

// Owns everything it uses: the manager may drop the loader while a load is still running.
LoaderFuture load_texture(std::string path, std::shared_ptr<ResourceIo> io, TextureImportOptions defaults) {
  auto read_options = try_get_import_settings<TextureImportOptionsRecord>(path, io);
  std::optional<TextureImportOptionsRecord> record = co_await read_options;
  // The record replaces the loader's defaults as a whole, with no merging by field. A file that
  // sets just lod_bias gets its other values from the parser, not from the defaults given to this
  // loader.
  const TextureImportOptions options = record ? record->options : defaults;

  auto read_file = io->load_file(path);
  auto bytes = co_await read_file;
  if (bytes.is_err()) co_return Err{load_error(TextureError::file_load(std::move(bytes).error()))};
  auto texture = load_texture_from_memory(*bytes, options);
  Bytes().swap(bytes.value());  // the file is not needed once decoded
  if (texture.is_err()) co_return Err{load_error(std::move(texture).error())};
  // The texture is moved to the heap and handed over as the base type that the future carries.
  co_return std::unique_ptr<ResourceData>(std::make_unique<Texture>(std::move(texture).value()));
}

Task<std::unique_ptr<ImportOptions>> load_settings(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read_options = try_get_import_settings<TextureImportOptionsRecord>(path, io);
  std::optional<TextureImportOptionsRecord> record = co_await read_options;
  // Null tells the caller that there is no record to use; the defaults are not substituted here.
  if (!record) co_return nullptr;
  co_return std::unique_ptr<ImportOptions>(std::make_unique<TextureImportOptionsRecord>(*record));
}

}  // namespace

std::vector<std::string_view> TextureLoader::extensions() const {
  return {"jpg", "jpeg", "tga", "gif", "bmp", "png", "tiff", "tif", "dds"};
}

Uuid TextureLoader::data_type_uuid() const { return Texture::TYPE_UUID; }

// The default options are passed by value, so the coroutine holds its own copy and does not reach
// back into this object.
LoaderFuture TextureLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_texture(std::move(path), std::move(io), default_options_);
}

Task<std::unique_ptr<ImportOptions>> TextureLoader::try_load_import_settings(std::string path,
                                                                             std::shared_ptr<ResourceIo> io) {
  return load_settings(std::move(path), std::move(io));
}

std::unique_ptr<ImportOptions> TextureLoader::default_import_options() const {
  return std::make_unique<TextureImportOptionsRecord>(default_options_);
}

namespace {
// The uuid text must parse, as its result is unwrapped without a check. The resource is created
// already loaded, with no file read.
BuiltInResource make_built_in(const BuiltInTexture& texture) {
  std::string_view path = texture.path;
  // Takes what follows the last dot: "a.png" gives "png". With no dot, rfind returns npos, adding
  // 1 wraps to 0, and the whole path is taken.
  std::string extension(path.substr(path.rfind('.') + 1));
  Uuid uuid = Uuid::parse(texture.uuid).value();
  return BuiltInResource{std::string(texture.name), DataSource{std::move(extension), texture.png},
                         UntypedResource::new_ok(uuid, ResourceKind::External,
                                                 std::make_unique<Texture>(texture.texture))};
}
}  // namespace

const BuiltInResource& pure_color_built_in() {
  // A function-local static is initialised once, even when several threads make the first call, so
  // the returned reference stays valid for later callers.
  static const BuiltInResource resource = make_built_in(pure_color_texture());
  return resource;
}

const BuiltInResource& default_texture_built_in() {
  static const BuiltInResource resource = make_built_in(default_texture());
  return resource;
}

}  // namespace tesmo
