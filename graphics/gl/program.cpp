/*
 * Builds linked GL programs from callers' GLSL and a list of shader resources. generate_stage puts
 * a header and declarations made from the list in front of the source, GlShader::compile hands the
 * result to the driver, link_program joins two stages, and bind_program_resources ties samplers
 * and blocks to their binding numbers, which has to wait for a successful link. With a program
 * cache on the server, from_sources first tries a stored driver binary and builds from text only
 * when that yields nothing. Shader and program objects own their GL ids and hold the server
 * weakly, so an id is deleted only while the server still exists.
 */
#include "graphics/gl/program.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <regex>

#include "graphics/debug_text.hpp"
#include "graphics/gl/program_cache.hpp"
#include "graphics/gl/server.hpp"
#include "graphics/log.hpp"

namespace tesmo::gl {

namespace {

// Every generated piece ends in a newline, so this count is also the number of lines by which the
// piece pushes the caller's source down.
std::int64_t count_newlines(std::string_view text) {
  return std::count(text.begin(), text.end(), '\n');
}

// An empty text counts as blank, so a driver that returns no log gets the short success message.
// The character is taken as unsigned because isspace is undefined for negative values.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The enumerator's value is the index, so the table must keep the order of SamplerKind and grow
// with it.
const char* sampler_type(SamplerKind kind) {
  static constexpr const char* NAMES[] = {"sampler1D",  "sampler2D",  "sampler3D",  "samplerCube",
                                          "usampler1D", "usampler2D", "usampler3D", "usamplerCube"};
  return NAMES[static_cast<std::size_t>(kind)];
}

// Declares one struct member, such as "\tvec3 lights[16];\n" for a Vector3Array named lights with
// max_len 16. Each member takes exactly one line, which the line count in generate_stage picks up.
// A kind that has no branch of its own falls into the last one and is declared as vec4.
std::string member_line(const ShaderProperty& property) {
  using namespace shader_property;
  auto array = [&](const char* type, std::uint64_t max_len) {
    return fmt::format("\t{} {}[{}];\n", type, property.name, max_len);
  };
  auto plain = [&](const char* type) { return fmt::format("\t{} {};\n", type, property.name); };
  return std::visit(
      [&](const auto& kind) -> std::string {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Float>) return plain("float");
        else if constexpr (std::is_same_v<K, FloatArray>) return array("float", kind.max_len);
        else if constexpr (std::is_same_v<K, Int>) return plain("int");
        else if constexpr (std::is_same_v<K, IntArray>) return array("int", kind.max_len);
        else if constexpr (std::is_same_v<K, UInt>) return plain("uint");
        else if constexpr (std::is_same_v<K, UIntArray>) return array("uint", kind.max_len);
        else if constexpr (std::is_same_v<K, Bool>) return plain("bool");
        else if constexpr (std::is_same_v<K, shader_property::Vector2>) return plain("vec2");
        else if constexpr (std::is_same_v<K, Vector2Array>) return array("vec2", kind.max_len);
        else if constexpr (std::is_same_v<K, shader_property::Vector3>) return plain("vec3");
        else if constexpr (std::is_same_v<K, Vector3Array>) return array("vec3", kind.max_len);
        else if constexpr (std::is_same_v<K, shader_property::Vector4>) return plain("vec4");
        else if constexpr (std::is_same_v<K, Vector4Array>) return array("vec4", kind.max_len);
        else if constexpr (std::is_same_v<K, shader_property::Matrix2>) return plain("mat2");
        else if constexpr (std::is_same_v<K, Matrix2Array>) return array("mat2", kind.max_len);
        else if constexpr (std::is_same_v<K, shader_property::Matrix3>) return plain("mat3");
        else if constexpr (std::is_same_v<K, Matrix3Array>) return array("mat3", kind.max_len);
        else if constexpr (std::is_same_v<K, shader_property::Matrix4>) return plain("mat4");
        else if constexpr (std::is_same_v<K, Matrix4Array>) return array("mat4", kind.max_len);
        else return plain("vec4");  // Color
      },
      property.kind);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty pattern matches everywhere and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A name that cannot be handed to the GL lookups as a zero-terminated string.
bool has_nul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

}  // namespace

// The version line has to come first in the text, as GLSL allows only comments and white space
// before it. It reads 330 core for both kinds here; generate_stage swaps it for OpenGL ES once the
// whole text is put together.
std::string shader_header(GlKind kind) {
  std::string header = "#version 330 core\n// include 'shared.glsl'\n";
  if (kind == GlKind::OpenGLES) {
    // GLSL ES has no default precision for floats in a fragment stage nor for 3D samplers, so a
    // stage that uses them would fail to compile without these statements.
    static constexpr const char* PRECISION[] = {
        "precision highp float;",        "precision highp int;",
        "precision highp usampler2D;",   "precision highp usampler3D;",
        "precision highp usamplerCube;", "precision highp sampler2D;",
        "precision highp sampler3D;",    "precision highp samplerCube;",
    };
    for (const char* statement : PRECISION) {
      header += "\n            ";
      header += statement;
    }
    header += "\n        ";
  }
  header += SHARED_GLSL;
  header += "\n// end of include\n";
  return header;
}

// The finished text runs: header, sampler uniforms, uniform blocks, caller's source. The pieces
// are inserted at the front of the source one after another, so they are produced in the reverse
// of that order. The returned line count covers everything above the source and is what compile
// subtracts to bring log lines back to the caller's numbering.
Result<GeneratedStage, FrameworkError> generate_stage(
    std::string_view stage_name, std::string source,
    std::span<const ShaderResourceDefinition> resources, GlKind kind) {
  // Only resources of the same sort are compared, because texture units and uniform block binding
  // points are numbered separately: a texture and a block may both use binding 0. The check runs
  // before any text is made, so a clash is reported by name and not as a driver error.
  for (std::size_t i = 0; i < resources.size(); ++i) {
    for (std::size_t j = 0; j < resources.size(); ++j) {
      const auto& a = resources[i];
      const auto& b = resources[j];
      if (i == j || a.is_texture() != b.is_texture()) continue;
      if (a.binding == b.binding)
        return Err{FrameworkError::custom(
            fmt::format("Resource {} and {} using the same binding point {} in the {} GPU program.",
                        a.name, b.name, a.binding, stage_name))};
      if (a.name == b.name)
        return Err{FrameworkError::custom(fmt::format(
            "There are two or more resources with same name {} in the {} GPU program.", a.name,
            stage_name))};
    }
  }

  std::int64_t generated = 0;
  std::string textures;
  for (const auto& resource : resources) {
    // Samplers are gathered apart and inserted after the loop, so they stand above all blocks
    // whatever their place in the list.
    if (const auto* texture = std::get_if<shader_resource::Texture>(&resource.kind)) {
      textures += fmt::format("uniform {} {};\n", sampler_type(texture->kind), resource.name);
      continue;
    }
    const auto& group = std::get<shader_resource::PropertyGroup>(resource.kind);
    // GLSL does not allow a struct without members, so an empty group gets no declaration.
    // bind_program_resources will then not find its block either and warns a second time.
    if (group.properties.empty()) {
      graphics_log::warning(fmt::format("Uniform block {} is empty and will be ignored!", resource.name));
      continue;
    }
    // A group named light with one float power gives "struct Tlight{", the member, "};" and
    // "layout(std140) uniform Ulight { Tlight light; };", four lines in all. The source reads
    // light.power, while the block is looked up by its U name in bind_program_resources, so the
    // prefix must stay the same in both places.
    std::string block = fmt::format("struct T{}{{\n", resource.name);
    for (const auto& property : group.properties) block += member_line(property);
    block += "};\n";
    block += fmt::format("layout(std140) uniform U{} {{ T{} {}; }};\n", resource.name, resource.name,
                         resource.name);
    generated += count_newlines(block);
    // Each block goes in front of the earlier ones, so groups A and B end up as B, A, source. No
    // block refers to another, so the order does not matter to the compiler.
    source.insert(0, block);
  }
  generated += count_newlines(textures);
  source.insert(0, textures);

  std::string header = shader_header(kind);
  generated += count_newlines(header);
  std::string text = std::move(header);
  text += source;
  // Done after the lines were counted, which is sound because neither version string holds a
  // newline. The search covers the whole text, the caller's source included.
  if (kind == GlKind::OpenGLES) text = replace_all(std::move(text), "#version 330 core", "#version 300 es");
  return GeneratedStage{std::move(text), generated};
}

// Adds `line_offset` to each line number found: with -400, "0:452(12): error" becomes "0:52(12):
// error" and "0(452) : error" becomes "0(52) : error". Text that matches no pattern passes through
// unchanged.
std::string rebase_compile_log(std::string_view log, std::int64_t line_offset,
                               std::string_view gl_version, std::string_view gl_vendor) {
  // NVIDIA writes "0(452) : error"; the others "0:452: " or Mesa's "0:452(12): ". Only the line
  // number is rebased, never the source-string number in front of it.
  const std::string vendor = lowercase(gl_vendor);
  const bool mesa = gl_version.find("Mesa") != std::string_view::npos;
  const bool nvidia = !mesa && vendor.find("nvidia") != std::string::npos;
  // Static, so each expression is built once and not for every failed compile.
  static const std::regex NVIDIA_PATTERN(R"(\(([0-9]*)\))");
  static const std::regex DEFAULT_PATTERN(R"(([0-9]+):([0-9]*))");
  const std::regex& pattern = nvidia ? NVIDIA_PATTERN : DEFAULT_PATTERN;
  const int group = nvidia ? 1 : 2;

  std::string text(log);
  std::size_t position = 0;
  std::smatch match;
  // Positions in `match` count from where this search began, hence the added `position`. The
  // iterators are taken afresh each round because the replacement below can move the string's
  // storage.
  while (position <= text.size() &&
         std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(position), text.cend(), match,
                           pattern)) {
    const std::size_t match_begin = position + static_cast<std::size_t>(match.position(0));
    const std::size_t match_end = match_begin + static_cast<std::size_t>(match.length(0));
    const std::string digits = match.str(group);
    std::int64_t line = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    std::int64_t rebased = 0;
    // A match without digits, such as "0:" before a word, or with a number that does not fit 64
    // bits before or after the shift is left as it stands. The search goes on behind it, by at
    // least one character, so the loop advances.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        __builtin_add_overflow(line, line_offset, &rebased)) {
      position = std::max(match_end, match_begin + 1);
      continue;
    }
    // Has to be read before the replacement, since `match` refers into the text that is about to
    // change.
    const std::size_t digits_begin = position + static_cast<std::size_t>(match.position(group));
    const std::string replacement = fmt::format("{}", rebased);
    text.replace(digits_begin, digits.size(), replacement);
    // Moves to the end of the match as it now stands. In the example above the match ended at 5,
    // three digits became two, and the search resumes at 4, on "(12)", so a rewritten number is
    // not shifted twice.
    position = match_end - digits.size() + replacement.size();
    if (position == match_begin) ++position;
  }
  return text;
}

Result<std::shared_ptr<GlShader>, FrameworkError> GlShader::create(
    GlGraphicsServer& server, std::string name, ShaderKind kind, std::string source,
    std::span<const ShaderResourceDefinition> resources, std::int64_t line_offset) {
  // Generation takes the name as a view and finishes before compile takes the string itself, so
  // the move below comes after its last use here.
  auto stage = TESMO_TRY(generate_stage(name, std::move(source), resources, server.kind()));
  return compile(server, std::move(name), kind, std::move(stage), line_offset);
}

Result<std::shared_ptr<GlShader>, FrameworkError> GlShader::compile(GlGraphicsServer& server, std::string name,
                                                                    ShaderKind kind, GeneratedStage stage,
                                                                    std::int64_t line_offset) {
  line_offset -= stage.generated_lines;

  const GlFunctions& gl = server.gl();
  // The length is passed to GL as a GLint, and a longer text would not survive the cast below.
  if (stage.text.size() > static_cast<std::size_t>(std::numeric_limits<GLint>::max()))
    return Err{FrameworkError::custom("Shader source is too long")};
  GLuint id = gl.glCreateShader(kind == ShaderKind::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  if (id == 0) return Err{FrameworkError::custom("Unable to create Shader object")};
  // Owned before compiling, so the error return further down deletes the shader object through the
  // destructor.
  auto shader = std::shared_ptr<GlShader>(new GlShader(server.weak_gl(), id));

  const GLchar* text = stage.text.data();
  const GLint length = static_cast<GLint>(stage.text.size());
  gl.glShaderSource(id, 1, &text, &length);
  gl.glCompileShader(id);
  GLint status = GL_FALSE;
  gl.glGetShaderiv(id, GL_COMPILE_STATUS, &status);
  GLint log_length = 0;
  // The reported length includes the terminating zero, while `written` leaves it out. Resizing to
  // `written` drops the terminator, and the clamp keeps an odd driver answer within the buffer.
  gl.glGetShaderiv(id, GL_INFO_LOG_LENGTH, &log_length);
  std::string log(static_cast<std::size_t>(std::max(log_length, 0)), '\0');
  if (log_length > 0) {
    GLsizei written = 0;
    gl.glGetShaderInfoLog(id, log_length, &written, log.data());
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, log_length)));
  }

  if (status == GL_FALSE) {
    // The vendor string is read only when there is a log to rebase.
    auto gl_string = [&](GLenum what) {
      // glGetString gives null on an error, and a std::string must not be made from null. An empty
      // vendor selects the default pattern.
      const GLubyte* s = gl.glGetString(what);
      return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    std::string rebased = rebase_compile_log(log, line_offset, gl.version_text, gl_string(GL_VENDOR));
    // Logged before the next statement moves both strings into the error.
    graphics_log::error(fmt::format("Failed to compile {} shader:\n{}", name, rebased));
    return Err{FrameworkError(framework_error::ShaderCompilationFailed{std::move(name), std::move(rebased)})};
  }
  // The log of a successful compile is printed as the driver wrote it, so its line numbers count
  // from the top of the generated text.
  if (is_blank(log))
    graphics_log::info(fmt::format("Shader {} compiled successfully!", name));
  else
    graphics_log::info(fmt::format("Shader {} compiled successfully!\nAdditional info: {}", name, log));
  return shader;
}

// Without the server there are no functions to call, so the id is then simply dropped. A shader
// that is still attached to a program is only marked by GL and goes away with that program.
GlShader::~GlShader() {
  if (auto server = server_.lock()) server->gl().glDeleteShader(id_);
}

Result<std::shared_ptr<GlProgram>, FrameworkError> link_program(GlGraphicsServer& server,
                                                                std::string_view name,
                                                                GLuint vertex, GLuint fragment,
                                                                bool retrievable) {
  const GlFunctions& gl = server.gl();
  GLuint id = gl.glCreateProgram();
  if (id == 0) return Err{FrameworkError::custom("Unable to create Program object")};
  // Owned from here, so a failed link deletes the program too.
  auto program = std::shared_ptr<GlProgram>(new GlProgram(server.weak_gl(), id));
  // The hint takes effect at the next link, so it must be set before glLinkProgram.
  if (retrievable) gl.glProgramParameteri(id, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  gl.glAttachShader(id, vertex);
  gl.glAttachShader(id, fragment);
  gl.glLinkProgram(id);
  GLint status = GL_FALSE;
  gl.glGetProgramiv(id, GL_LINK_STATUS, &status);
  GLint log_length = 0;
  gl.glGetProgramiv(id, GL_INFO_LOG_LENGTH, &log_length);
  std::string log(static_cast<std::size_t>(std::max(log_length, 0)), '\0');
  if (log_length > 0) {
    GLsizei written = 0;
    gl.glGetProgramInfoLog(id, log_length, &written, log.data());
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, log_length)));
  }
  // The log goes into the error unchanged: the line rebasing is applied to compile logs alone.
  // Returning drops the last owner, which deletes the program.
  if (status == GL_FALSE) {
    graphics_log::error(fmt::format("Failed to link {} shader: {}", name, log));
    return Err{FrameworkError(framework_error::ShaderLinkingFailed{std::string(name), std::move(log)})};
  }
  if (is_blank(log))
    graphics_log::info(fmt::format("Shader {} linked successfully!", name));
  else
    graphics_log::info(fmt::format("Shader {} linked successfully!\nAdditional info: {}", name, log));
  return program;
}

void bind_program_resources(GlGraphicsServer& server, GlProgram& linked,
                            std::span<const ShaderResourceDefinition> resources) {
  const GlFunctions& gl = server.gl();
  const GLuint program = linked.id();
  // glUniform1i writes to the current program, so this one must be current before the loop. It
  // goes through the server's cache to keep the cached state in step with GL, and the program
  // stays current afterwards.
  server.cache().set_program(program);
  // Units of no texture resource keep counting as read: what a draw binds there is not this
  // program's to judge. (Two textures never share a unit: such resources are refused.)
  std::uint32_t unread = 0;
  for (const auto& resource : resources) {
    // c_str would end at the NUL and look up a shorter name, perhaps another resource's. A skipped
    // texture's unit stays marked as read.
    if (has_nul(resource.name)) {
      graphics_log::warning(fmt::format("Resource name {} contains a NUL character and is skipped",
                                        graphics_detail::debug_quoted(resource.name)));
      continue;
    }
    if (resource.is_texture()) {
      // The location is -1 when the linker dropped an unused sampler. For binding 3 that sets bit
      // 3 of `unread`, and samples_unit(3) is false after the inversion below. Units from 32 up
      // have no bit and count as read.
      GLint location = gl.glGetUniformLocation(program, resource.name.c_str());
      if (location >= 0)
        gl.glUniform1i(location, static_cast<GLint>(resource.binding));
      else if (resource.binding < 32)
        unread |= std::uint32_t{1} << resource.binding;
    } else {
      // The name generate_stage gave the block, not the name of its instance.
      const std::string block = "U" + resource.name;
      GLuint index = gl.glGetUniformBlockIndex(program, block.c_str());
      if (index != GL_INVALID_INDEX)
        gl.glUniformBlockBinding(program, index, static_cast<GLuint>(resource.binding));
      else
        graphics_log::warning(fmt::format("Couldn't find uniform block U{}", resource.name));
    }
  }
  // Inverted, so that units no resource mentions keep their bit set. With only unit 3 unread the
  // mask is 0xFFFFFFF7.
  linked.sampled_units_ = ~unread;
}

// Null stands for every failure and is no error to the caller, which then builds from text.
// Loading a binary puts uniforms back to their initial values, so sampler units are not restored:
// bind_program_resources must run on the result, as after a link.
std::shared_ptr<GlProgram> GlProgram::from_binary(GlGraphicsServer& server, const ProgramBinary& binary) {
  const GlFunctions& gl = server.gl();
  if (binary.bytes.size() > static_cast<std::size_t>(std::numeric_limits<GLsizei>::max())) return nullptr;
  GLuint id = gl.glCreateProgram();
  if (id == 0) return nullptr;
  auto program = std::shared_ptr<GlProgram>(new GlProgram(server.weak_gl(), id));
  gl.glProgramBinary(id, binary.format, binary.bytes.data(), static_cast<GLsizei>(binary.bytes.size()));
  GLint status = GL_FALSE;
  gl.glGetProgramiv(id, GL_LINK_STATUS, &status);
  if (status == GL_FALSE) return nullptr;
  return program;
}

namespace {

// None when the driver offers no binary or writes nothing. The format is kept beside the bytes
// because glProgramBinary needs the same value to load them again.
std::optional<ProgramBinary> binary_of(GlGraphicsServer& server, GLuint program) {
  const GlFunctions& gl = server.gl();
  GLint length = 0;
  gl.glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return std::nullopt;
  ProgramBinary binary;
  binary.bytes.resize(static_cast<std::size_t>(length));
  GLsizei written = 0;
  GLenum format = 0;
  gl.glGetProgramBinary(program, length, &written, &format, binary.bytes.data());
  if (written <= 0) return std::nullopt;
  binary.bytes.resize(static_cast<std::size_t>(std::min<GLsizei>(written, length)));
  binary.format = format;
  return binary;
}

// The resources a program's fragment stage declares: every texture, and only the uniform blocks its
// own source names. The vertex stage declares them all, so the program's blocks and their bindings
// stay the same. A std140 block stays active in a stage that declares it, used or not, and a
// software rasteriser compares and copies every block of the fragment stage at each draw that
// changes one of them: the skinning block alone is 16 KiB.
std::vector<ShaderResourceDefinition> fragment_stage_resources(std::span<const ShaderResourceDefinition> resources,
                                                               std::string_view fragment_source) {
  // The search is for plain text, so a name inside a comment or a longer word also keeps the
  // block: "bone" is found in "bone_count". That costs at most an unneeded block, while a block
  // the source does name is not dropped.
  std::vector<ShaderResourceDefinition> kept;
  kept.reserve(resources.size());
  for (const ShaderResourceDefinition& resource : resources)
    if (resource.is_texture() || fragment_source.find(resource.name) != std::string_view::npos)
      kept.push_back(resource);
  return kept;
}

// The cache's way to a program: the driver's binary when an entry for exactly these stages and
// this driver is there and the driver takes it; otherwise compiled and linked, and its binary
// stored for the next time.
Result<std::shared_ptr<GlProgram>, FrameworkError> cached_program(
    GlGraphicsServer& server, ProgramBinaryCache& cache, std::string_view name, std::string vertex_source,
    std::int64_t vertex_line_offset, std::string fragment_source, std::int64_t fragment_line_offset,
    std::span<const ShaderResourceDefinition> resources) {
  std::string vertex_name = fmt::format("{}_VertexShader", name);
  std::string fragment_name = fmt::format("{}_FragmentShader", name);
  auto vertex_stage = TESMO_TRY(generate_stage(vertex_name, std::move(vertex_source), resources, server.kind()));
  // Must come before the fragment source is moved into generate_stage, as it searches that text.
  const std::vector<ShaderResourceDefinition> fragment_resources = fragment_stage_resources(resources, fragment_source);
  auto fragment_stage =
      TESMO_TRY(generate_stage(fragment_name, std::move(fragment_source), fragment_resources, server.kind()));
  // Keyed by the generated text and not by the caller's source, so a change in the header, the
  // shared GLSL or the resource list also leads to a different entry.
  const ProgramKey key{server.driver_text(), vertex_stage.text, fragment_stage.text};
  if (std::optional<ProgramBinary> binary = cache.find(key, name)) {
    if (std::shared_ptr<GlProgram> program = GlProgram::from_binary(server, *binary)) {
      // Takes the full list and not the fragment stage's shorter one, because the vertex stage
      // declares every block and each needs its binding point.
      bind_program_resources(server, *program, resources);
      graphics_log::info(fmt::format("Shader {} loaded from the program cache!", name));
      return program;
    }
    graphics_log::info(fmt::format("The driver refused the cached binary of {}; it is built again", name));
  }
  // Reached on a cache miss or a refused binary. The stages generated for the key are compiled as
  // they are, so the stored binary belongs to exactly the text it is filed under.
  auto vertex = TESMO_TRY(GlShader::compile(server, std::move(vertex_name), ShaderKind::Vertex,
                                            std::move(vertex_stage), vertex_line_offset));
  auto fragment = TESMO_TRY(GlShader::compile(server, std::move(fragment_name), ShaderKind::Fragment,
                                              std::move(fragment_stage), fragment_line_offset));
  auto program = link_program(server, name, vertex->id(), fragment->id(), true);
  // The link no longer needs the shader objects. Their deletion takes effect at once or, while
  // they are attached, when the program is deleted.
  vertex.reset();
  fragment.reset();
  if (program.is_err()) return program;
  // Without a binary nothing is stored and the program is still returned; the next request then
  // compiles again.
  if (std::optional<ProgramBinary> binary = binary_of(server, program.value()->id())) cache.store(key, *binary);
  bind_program_resources(server, *program.value(), resources);
  return program;
}

}  // namespace

// The uncached path below takes the same steps as cached_program, down to stage names and the
// shorter fragment list. A change to one belongs in the other too, or a program would depend on
// whether a cache is present.
Result<std::shared_ptr<GlProgram>, FrameworkError> GlProgram::from_sources(
    GlGraphicsServer& server, std::string_view name, std::string vertex_source,
    std::int64_t vertex_line_offset, std::string fragment_source,
    std::int64_t fragment_line_offset, std::span<const ShaderResourceDefinition> resources) {
  if (ProgramBinaryCache* cache = server.program_cache())
    return cached_program(server, *cache, name, std::move(vertex_source), vertex_line_offset,
                          std::move(fragment_source), fragment_line_offset, resources);
  auto vertex = TESMO_TRY(GlShader::create(server, fmt::format("{}_VertexShader", name),
                                           ShaderKind::Vertex, std::move(vertex_source), resources,
                                           vertex_line_offset));
  // As in the cached path, this reads the fragment source before the next statement moves it away.
  const std::vector<ShaderResourceDefinition> fragment_resources = fragment_stage_resources(resources, fragment_source);
  auto fragment = TESMO_TRY(GlShader::create(server, fmt::format("{}_FragmentShader", name),
                                             ShaderKind::Fragment, std::move(fragment_source),
                                             fragment_resources, fragment_line_offset));
  auto program = link_program(server, name, vertex->id(), fragment->id());
  vertex.reset();
  fragment.reset();
  if (program.is_err()) return program;
  bind_program_resources(server, *program.value(), resources);
  return program;
}

// Links shaders that are already compiled, so the cache plays no part and the caller keeps both
// shaders for further programs. `resources` should be the list they were generated from, since
// blocks and samplers are looked up by those names.
Result<std::shared_ptr<GlProgram>, FrameworkError> GlProgram::from_shaders(
    GlGraphicsServer& server, std::string_view name, const GpuShader& vertex,
    const GpuShader& fragment, std::span<const ShaderResourceDefinition> resources) {
  // The cast gives null for a shader of another back end, which is refused because it has no GL id
  // to attach.
  const auto* gl_vertex = dynamic_cast<const GlShader*>(&vertex);
  const auto* gl_fragment = dynamic_cast<const GlShader*>(&fragment);
  if (!gl_vertex || !gl_fragment)
    return Err{FrameworkError::custom("Unable to downcast the shader to GlShader!")};
  auto program = TESMO_TRY(link_program(server, name, gl_vertex->id(), gl_fragment->id()));
  bind_program_resources(server, *program, resources);
  return program;
}

GlProgram::~GlProgram() {
  if (auto server = server_.lock()) {
    // GL may hand a deleted id to the next program. A cache that still held it as current could
    // then skip a needed glUseProgram, so it is told before the deletion.
    server->cache().forget_program(id_);
    server->gl().glDeleteProgram(id_);
  }
}

}  // namespace tesmo::gl
