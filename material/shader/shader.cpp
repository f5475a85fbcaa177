/*
 * Makes Shader resources from text, bytes or files, and writes them back. Both from_string
 * overloads end in the same strict path: check UTF-8, parse, wrap. The file loader instead repairs
 * the bytes and parses them itself, in a coroutine that keeps its own path and io. Failures are
 * carried as a ShaderError, which the loader wraps in a LoadError.
 */
#include "material/shader/shader.hpp"

#include <string>

#include "core/reflect/reflect_impl.hpp"
#include "core/utf8.hpp"
#include "core/visitor/visit.hpp"
#include "material/shader/reader.hpp"
#include "material/shader/shader_meta.hpp"
#include "material/shader/writer.hpp"
#include "resource/io.hpp"

namespace tesmo {

ShaderError ShaderError::file(FileAccessError error) {
  ShaderError e;
  e.kind = Kind::Io;
  e.io = std::move(error);
  return e;
}

ShaderError ShaderError::parse(notation::Error error) {
  ShaderError e;
  e.kind = Kind::ParseError;
  e.parse_error = std::move(error);
  return e;
}

// The switch has no default, and NotUtf8Source breaks out to the last return, so each kind gets a
// text. debug_text is built the same way, and a new kind needs a case in both.
std::string ShaderError::text() const {
  switch (kind) {
    case Kind::Io: return "A file load error has occurred " + io.debug_text();
    case Kind::ParseError: return "A parsing error has occurred " + parse_error.debug_string();
    case Kind::NotUtf8Source: break;
  }
  return "Bytes does not represent Utf8-encoded string.";
}

std::string ShaderError::debug_text() const {
  switch (kind) {
    case Kind::Io: return "Io(" + io.debug_text() + ")";
    case Kind::ParseError: return "ParseError(" + parse_error.debug_string() + ")";
    case Kind::NotUtf8Source: break;
  }
  return "NotUtf8Source";
}

ShaderCacheIndex new_shader_cache_index() {
  return std::make_shared<std::atomic<uint64_t>>(SHADER_CACHE_INDEX_UNASSIGNED);
}

// The check comes before parsing, so invalid bytes are reported as NotUtf8Source and never as a
// parse error.
Result<Shader, ShaderError> Shader::from_string(std::string_view text) {
  if (!is_valid_utf8(text)) return Err{ShaderError::not_utf8()};
  auto definition = parse_shader_definition(text);
  if (definition.is_err()) return Err{ShaderError::parse(std::move(definition).error())};
  return Shader(std::move(definition).value());
}

Result<Shader, ShaderError> Shader::from_string(std::span<const uint8_t> bytes) {
  return from_string(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

VisitResult Shader::visit(std::string_view name, Visitor& visitor) {
  // The region object is kept in a local so that it lives until the definition has been visited.
  // cache_index is not visited.
  auto region = TESMO_TRY(visitor.enter_region(name));
  // A definition that fails to read must fail the shader too: reporting success would leave a
  // half-read definition looking like a valid one.
  return tesmo::visit(definition, "Definition", visitor);
}

std::string Shader::debug_text() const { return debug_text_of(*this); }

Result<void, std::string> Shader::save(std::string_view path) {
  // The whole text is produced before the file is touched, so a definition that cannot be written
  // leaves an existing file as it was.
  auto text = write_shader_definition(definition);
  if (text.is_err()) return Err{text.error().to_string()};
  const std::string& s = text.value();
  auto written = write_file_replacing(path, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  if (written.is_err()) return Err{written.error().to_string()};
  return {};
}

std::vector<std::string_view> ShaderLoader::extensions() const { return {"shader"}; }

namespace {

// The load error's object: its text is the shader error's own.
struct ShaderLoadFailure {
  ShaderError error;
  std::string to_string() const { return error.text(); }
  std::string debug_text() const { return error.debug_text(); }
};

LoadError load_error(ShaderError error) { return load_error_from(ShaderLoadFailure{std::move(error)}); }

// Owns everything it uses: the manager may drop the loader while a load is still running.
LoaderFuture load_shader(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read_file = io->load_file(path);
  auto bytes = co_await read_file;
  if (bytes.is_err()) co_return Err{load_error(ShaderError::file(std::move(bytes).error()))};
  // Decoding replaces bad sequences instead of failing, so a file that from_string would refuse
  // can still load.
  std::string text = decode_utf8_lossy(*bytes);
  // Swapping with an empty temporary gives up the raw buffer's memory before parsing, when only
  // the decoded copy is needed; clear() would normally keep the capacity.
  Bytes().swap(bytes.value());
  auto definition = parse_shader_definition(text);
  if (definition.is_err()) co_return Err{load_error(ShaderError::parse(std::move(definition).error()))};
  co_return std::unique_ptr<ResourceData>(std::make_unique<Shader>(std::move(definition).value()));
}

}  // namespace

// Passes path and io on by value and nothing of the loader itself, so the running coroutine does
// not depend on this object.
LoaderFuture ShaderLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_shader(std::move(path), std::move(io));
}

// The clone has its own definition but points to the same cache slot, so an index stored through
// either shader is seen by both.
std::unique_ptr<ResourceData> Shader::try_clone_box() const { return std::make_unique<Shader>(*this); }

}  // namespace tesmo
