// The shader resource: a parsed definition plus the slot the renderer's program cache keeps for
// it, the error of making one from bytes, and the loader that turns "shader" files into shader
// resources.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/notation/error.hpp"
#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/uuid.hpp"
#include "core/visitor/error.hpp"
#include "material/shader/definition.hpp"
#include "resource/data.hpp"
#include "resource/loader.hpp"
#include "resource/resource.hpp"

namespace tesmo {

struct ShaderError {
  // Declaration order is the debug tag order.
  enum class Kind : uint32_t { Io, ParseError, NotUtf8Source };

  Kind kind = Kind::NotUtf8Source;
  FileAccessError io;           // Io only
  notation::Error parse_error;  // ParseError only

  static ShaderError file(FileAccessError error);
  static ShaderError parse(notation::Error error);
  static ShaderError not_utf8() { return {}; }

  // "A file load error has occurred ...", "A parsing error has occurred ...",
  // "Bytes does not represent Utf8-encoded string."
  std::string text() const;
  // NotUtf8Source, or the variant name around the held error's debug form: Io(Custom("...")).
  std::string debug_text() const;

  bool operator==(const ShaderError&) const = default;
};

// The renderer's program-cache slot, shared by a shader and its copies; all bits set until the
// cache assigns it.
using ShaderCacheIndex = std::shared_ptr<std::atomic<uint64_t>>;
inline constexpr uint64_t SHADER_CACHE_INDEX_UNASSIGNED = UINT64_MAX;
ShaderCacheIndex new_shader_cache_index();

struct Shader final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0xf1346417b726492aull, 0xb80fc02096c6c019ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_material::shader::Shader";

  ShaderDefinition definition;
  ShaderCacheIndex cache_index = new_shader_cache_index();

  // Copies duplicate the definition and share cache_index.
  Shader() = default;
  explicit Shader(ShaderDefinition definition) : definition(std::move(definition)) {}
  Shader(const Shader&) = default;
  Shader& operator=(const Shader&) = default;
  Shader(Shader&&) = default;
  Shader& operator=(Shader&&) = default;

  // Strict: bytes that are not UTF-8 are refused rather than repaired.
  static Result<Shader, ShaderError> from_string(std::span<const uint8_t> bytes);
  static Result<Shader, ShaderError> from_string(std::string_view text);

  std::string debug_text() const override;
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  // The definition in the pretty text layout.
  Result<void, std::string> save(std::string_view path) override;
  bool can_be_saved() const override { return true; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
  std::optional<ReflectRef> as_reflect() override;
};

using ShaderResource = Resource<Shader>;

// Files with the extension "shader" (any case). Invalid UTF-8 in a file is repaired with
// U+FFFD before parsing, so a load never fails with NotUtf8Source.
class ShaderLoader final : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override;
  Uuid data_type_uuid() const override { return Shader::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
};

}  // namespace tesmo

// The handle's reflection table (one field, "untyped") is made in the material module.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::ShaderResource>();
