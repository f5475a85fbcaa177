// Shader stages and programs: generated declarations, the shared GLSL library, compile-log
// rebasing, linking and the binding of a program's resources. Private to the graphics module.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/gl/functions.hpp"
#include "graphics/gpu_program.hpp"
#include "graphics/gpu_query.hpp"

namespace tesmo::gl {

class GlGraphicsServer;
struct ProgramBinary;

// The engine's shared GLSL functions, put in front of every stage.
extern const std::string_view SHARED_GLSL;

// The fixed text in front of every stage's generated declarations.
std::string shader_header(GlKind kind);

// The stage text generated from a resource list and a caller's source, and how many lines were
// put in front of the source.
struct GeneratedStage {
  std::string text;
  std::int64_t generated_lines = 0;
};
Result<GeneratedStage, FrameworkError> generate_stage(
    std::string_view stage_name, std::string source,
    std::span<const ShaderResourceDefinition> resources, GlKind kind);

// Rewrites the line numbers of a driver's compile log by `line_offset`. The row is chosen from
// GL_VERSION and GL_VENDOR: Mesa drivers use the default row whatever vendor they report.
std::string rebase_compile_log(std::string_view log, std::int64_t line_offset,
                               std::string_view gl_version, std::string_view gl_vendor);

class GlShader final : public GpuShader {
 public:
  static Result<std::shared_ptr<GlShader>, FrameworkError> create(
      GlGraphicsServer& server, std::string name, ShaderKind kind, std::string source,
      std::span<const ShaderResourceDefinition> resources, std::int64_t line_offset);
  // The second half of create: compiles a stage already generated.
  static Result<std::shared_ptr<GlShader>, FrameworkError> compile(GlGraphicsServer& server, std::string name,
                                                                   ShaderKind kind, GeneratedStage stage,
                                                                   std::int64_t line_offset);
  ~GlShader() override;
  GLuint id() const { return id_; }

 private:
  GlShader(std::weak_ptr<GlGraphicsServer> server, GLuint id) : server_(std::move(server)), id_(id) {}
  std::weak_ptr<GlGraphicsServer> server_;
  GLuint id_;
};

class GlProgram final : public GpuProgram {
 public:
  static Result<std::shared_ptr<GlProgram>, FrameworkError> from_sources(
      GlGraphicsServer& server, std::string_view name, std::string vertex_source,
      std::int64_t vertex_line_offset, std::string fragment_source,
      std::int64_t fragment_line_offset, std::span<const ShaderResourceDefinition> resources);
  static Result<std::shared_ptr<GlProgram>, FrameworkError> from_shaders(
      GlGraphicsServer& server, std::string_view name, const GpuShader& vertex,
      const GpuShader& fragment, std::span<const ShaderResourceDefinition> resources);
  // A program from a binary of the driver's; none when the driver refuses it.
  static std::shared_ptr<GlProgram> from_binary(GlGraphicsServer& server, const ProgramBinary& binary);
  ~GlProgram() override;
  GLuint id() const { return id_; }
  // Whether the linked program reads the texture bound to `unit`. A driver may check every
  // binding that changes before a draw, read or not; a draw leaves the units it does not read as
  // they are. Units past the mask count as read.
  bool samples_unit(std::uint32_t unit) const { return unit >= 32 || (sampled_units_ >> unit & 1u) != 0; }

 private:
  friend Result<std::shared_ptr<GlProgram>, FrameworkError> link_program(GlGraphicsServer&,
                                                                          std::string_view,
                                                                          GLuint, GLuint, bool);
  friend void bind_program_resources(GlGraphicsServer&, GlProgram&, std::span<const ShaderResourceDefinition>);
  GlProgram(std::weak_ptr<GlGraphicsServer> server, GLuint id) : server_(std::move(server)), id_(id) {}
  std::weak_ptr<GlGraphicsServer> server_;
  GLuint id_;
  std::uint32_t sampled_units_ = ~std::uint32_t{0};
};

// `retrievable`: the driver is asked to keep the program's binary for the program cache.
Result<std::shared_ptr<GlProgram>, FrameworkError> link_program(GlGraphicsServer& server,
                                                                std::string_view name,
                                                                GLuint vertex, GLuint fragment,
                                                                bool retrievable = false);

// Ties each texture's sampler to its unit and each property group's block to its binding point,
// and notes the units whose sampler the linker kept (the others are never read).
void bind_program_resources(GlGraphicsServer& server, GlProgram& program,
                            std::span<const ShaderResourceDefinition> resources);

}  // namespace tesmo::gl
