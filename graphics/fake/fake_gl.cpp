/*
 * Stands in for an OpenGL driver in tests. The loader hands out one fake function for each entry
 * of the GL function list; a call to it is written as text into the current FakeGl and then
 * answered. Entry points with an Impl specialisation answer from the settings and contents held by
 * that FakeGl, and the others return a zero value or nothing. A FakeGl therefore has to be alive
 * before any GL call is made, and tests steer the answers through its fields and check the
 * recorded calls.
 */
#include "graphics/fake/fake_gl.hpp"

#include <fmt/format.h>

#include <cstring>
#include <unordered_map>

#include "core/fatal.hpp"
#include "graphics/gl/functions.hpp"
#include "graphics/gl/server.hpp"

namespace tesmo {

namespace {

using gl::GlFn;

// The newest living FakeGl, not owned. The fakes are plain C functions without a context argument,
// so this is how they find their state.
FakeGl* g_current = nullptr;

// One call argument in every form the formatter may want, because the format letter and not the
// C++ type decides how it is printed.
struct Arg {
  enum class Kind { Signed, Unsigned, Float, Pointer } kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  const void* p = nullptr;
};

// Integers fill both `i` and `u`, so a signed parameter that carries an enum can still be printed
// by name. The floating-point branch must come before the signed one, since std::is_signed is true
// for float as well.
template <class T>
Arg to_arg(T value) {
  if constexpr (std::is_pointer_v<T>) {
    Arg a{Arg::Kind::Pointer};
    // reinterpret_cast also takes function pointers, such as a debug callback, which static_cast
    // would refuse.
    a.p = reinterpret_cast<const void*>(value);
    a.u = reinterpret_cast<std::uintptr_t>(value);
    return a;
  } else if constexpr (std::is_floating_point_v<T>) {
    Arg a{Arg::Kind::Float};
    a.f = value;
    return a;
  } else if constexpr (std::is_signed_v<T>) {
    Arg a{Arg::Kind::Signed};
    a.i = value;
    a.u = static_cast<std::uint64_t>(value);
    return a;
  } else {
    Arg a{Arg::Kind::Unsigned};
    a.u = value;
    a.i = static_cast<std::int64_t>(value);
    return a;
  }
}

// Reads one format letter per argument, in order, so a function's format needs as many letters as
// it has parameters. The letters T and E take their length from the argument just before them.
std::string format_call(GlFn id, std::initializer_list<Arg> args) {
  // The id is used directly as an index, so the order of GlFn and of the table must agree.
  const auto& info = gl::GL_FUNCTION_INFO[static_cast<std::size_t>(id)];
  std::string out = info.name;
  out += '(';
  std::size_t n = 0;
  const Arg* previous = nullptr;
  for (const Arg& a : args) {
    if (n) out += ", ";
    const char format = info.format[n];
    switch (format) {
      // Narrowing back to 32 bits drops the sign extension that a negative signed argument got in
      // to_arg.
      case 'e': out += fake_gl_enum_name(static_cast<std::uint32_t>(a.u)); break;
      case 'u': out += fmt::format("{}", a.u); break;
      case 'i': out += fmt::format("{}", a.i); break;
      case 'f': out += fmt::format("{}", a.f); break;
      case 'b': out += a.u ? "true" : "false"; break;
      case 'x': out += fmt::format("0x{:X}", a.u); break;
      case 's': out += a.p ? fmt::format("\"{}\"", static_cast<const char*>(a.p)) : "null"; break;
      case 'T': {
        const char* text = static_cast<const char*>(a.p);
        // A length of zero or more is taken as given, so the text needs no terminator; a negative
        // one means the text ends at its null.
        std::size_t length = previous && previous->i >= 0 ? static_cast<std::size_t>(previous->i)
                                                          : (text ? std::strlen(text) : 0);
        out += text ? fmt::format("\"{}\"", std::string_view(text, length)) : "null";
        break;
      }
      case 'E': {
        const auto* values = static_cast<const GLenum*>(a.p);
        out += '[';
        // A count of 2 prints two names in brackets. A null list or a count of zero prints "[]".
        for (std::int64_t k = 0; values && previous && k < previous->i; ++k) {
          if (k) out += ", ";
          out += fake_gl_enum_name(values[k]);
        }
        out += ']';
        break;
      }
      // Output pointers print as a fixed word, so the recorded text does not change with addresses
      // from run to run.
      case 'o': out += "out"; break;
      default: out += a.p ? "ptr" : "null"; break;
    }
    previous = &a;
    ++n;
  }
  out += ')';
  return out;
}

const GLubyte* text_of(const std::string& s) { return reinterpret_cast<const GLubyte*>(s.c_str()); }

// All kinds of objects, and fences too, draw from one counter, so a buffer and a texture do not
// get the same name. A function listed in `failing` hands out 0, which GL does not use as an
// object name.
void gen_names(FakeGl& f, const char* fn, GLsizei n, GLuint* out) {
  for (GLsizei k = 0; k < n; ++k) out[k] = f.failing.count(fn) ? 0 : f.next_name++;
}

// Behaviour beyond recording, for the entry points whose answers the back end reads.
template <GlFn Id>
struct Impl {};

// `#fn` turns the entry point into the string that a test puts in `failing`.
#define TESMO_FAKE_GEN(fn)                                                         \
  template <>                                                                      \
  struct Impl<GlFn::fn> {                                                          \
    static void run(FakeGl& f, GLsizei n, GLuint* out) { gen_names(f, #fn, n, out); } \
  };
TESMO_FAKE_GEN(glGenBuffers)
TESMO_FAKE_GEN(glGenTextures)
TESMO_FAKE_GEN(glGenSamplers)
TESMO_FAKE_GEN(glGenFramebuffers)
TESMO_FAKE_GEN(glGenVertexArrays)
TESMO_FAKE_GEN(glGenQueries)
#undef TESMO_FAKE_GEN

template <>
struct Impl<GlFn::glCreateShader> {
  static GLuint run(FakeGl& f, GLenum) { return f.failing.count("glCreateShader") ? 0 : f.next_name++; }
};
template <>
struct Impl<GlFn::glCreateProgram> {
  static GLuint run(FakeGl& f) { return f.failing.count("glCreateProgram") ? 0 : f.next_name++; }
};
template <>
struct Impl<GlFn::glGetString> {
  static const GLubyte* run(FakeGl& f, GLenum name) {
    // Static so that the returned pointer outlives the call; it holds until the next query for the
    // extensions.
    static std::string joined;
    switch (name) {
      case GL_VERSION: return text_of(f.version);
      case GL_VENDOR: return text_of(f.vendor);
      case GL_RENDERER: return text_of(f.renderer);
      case GL_EXTENSIONS:
        joined.clear();
        for (const auto& e : f.extensions) joined += (joined.empty() ? "" : " ") + e;
        return text_of(joined);
      default: return nullptr;
    }
  }
};
template <>
struct Impl<GlFn::glGetStringi> {
  static const GLubyte* run(FakeGl& f, GLenum name, GLuint index) {
    // An index past the end gives null instead of reading outside the list.
    if (name != GL_EXTENSIONS || index >= f.extensions.size()) return nullptr;
    return text_of(f.extensions[index]);
  }
};
template <>
struct Impl<GlFn::glGetIntegerv> {
  static void run(FakeGl& f, GLenum pname, GLint* data) {
    // The count comes from the list itself, so it cannot disagree with glGetStringi; an entry for
    // it in `integers` has no effect. Limits that nobody set read as 0.
    if (pname == GL_NUM_EXTENSIONS) {
      *data = static_cast<GLint>(f.extensions.size());
      return;
    }
    auto it = f.integers.find(pname);
    *data = it != f.integers.end() ? it->second : 0;
  }
};
template <>
struct Impl<GlFn::glGetFloatv> {
  static void run(FakeGl& f, GLenum pname, GLfloat* data) {
    auto it = f.floats.find(pname);
    *data = it != f.floats.end() ? it->second : 0.0f;
  }
};
template <>
struct Impl<GlFn::glShaderSource> {
  // Joins the pieces into one text and replaces what the shader had before. Without a lengths
  // array each piece ends at its null.
  static void run(FakeGl& f, GLuint shader, GLsizei count, const GLchar* const* strings,
                  const GLint* lengths) {
    std::string text;
    for (GLsizei k = 0; k < count; ++k)
      text.append(strings[k], lengths ? static_cast<std::size_t>(lengths[k]) : std::strlen(strings[k]));
    f.shader_sources[shader] = std::move(text);
  }
};
template <>
struct Impl<GlFn::glGetShaderiv> {
  // The log length counts the terminator, as GL does: "bad" gives 4, and an empty log gives 0.
  // Other queries leave the output untouched.
  static void run(FakeGl& f, GLuint, GLenum pname, GLint* out) {
    if (pname == GL_COMPILE_STATUS) *out = f.compile_ok ? GL_TRUE : GL_FALSE;
    if (pname == GL_INFO_LOG_LENGTH)
      *out = f.compile_log.empty() ? 0 : static_cast<GLint>(f.compile_log.size() + 1);
  }
};
template <>
struct Impl<GlFn::glGetShaderInfoLog> {
  static void run(FakeGl& f, GLuint, GLsizei size, GLsizei* length, GLchar* log) {
    // One byte is kept for the terminator: a buffer of 3 receives "er" from "error", and the
    // reported length is 2.
    const auto n = std::min<std::size_t>(f.compile_log.size(), size > 0 ? size - 1 : 0);
    std::memcpy(log, f.compile_log.data(), n);
    if (size > 0) log[n] = '\0';
    if (length) *length = static_cast<GLsizei>(n);
  }
};
template <>
struct Impl<GlFn::glGetProgramiv> {
  static void run(FakeGl& f, GLuint program, GLenum pname, GLint* out) {
    // `link_ok` fails all programs at once, while `refused_programs` fails just those whose binary
    // was turned down.
    if (pname == GL_LINK_STATUS) *out = f.link_ok && !f.refused_programs.count(program) ? GL_TRUE : GL_FALSE;
    if (pname == GL_INFO_LOG_LENGTH)
      *out = f.link_log.empty() ? 0 : static_cast<GLint>(f.link_log.size() + 1);
    if (pname == GL_PROGRAM_BINARY_LENGTH) *out = static_cast<GLint>(f.program_binary.size());
  }
};
template <>
struct Impl<GlFn::glGetProgramBinary> {
  static void run(FakeGl& f, GLuint, GLsizei size, GLsizei* length, GLenum* format, void* binary) {
    const auto n = std::min<std::size_t>(f.program_binary.size(), static_cast<std::size_t>(std::max(size, 0)));
    std::memcpy(binary, f.program_binary.data(), n);
    if (length) *length = static_cast<GLsizei>(n);
    *format = f.program_binary_format;
  }
};
template <>
struct Impl<GlFn::glProgramBinary> {
  // Accepts only the format and bytes that glGetProgramBinary gives out. As in GL, a refusal is
  // not reported here but shows up in the link status, and no entry point here takes the program
  // off the list again.
  static void run(FakeGl& f, GLuint program, GLenum format, const void* binary, GLsizei length) {
    const auto* bytes = static_cast<const std::uint8_t*>(binary);
    const bool same = format == f.program_binary_format &&
                      std::vector<std::uint8_t>(bytes, bytes + std::max(length, 0)) == f.program_binary;
    if (!f.accepts_binaries || !same) f.refused_programs.insert(program);
  }
};
template <>
struct Impl<GlFn::glGetProgramInfoLog> {
  static void run(FakeGl& f, GLuint, GLsizei size, GLsizei* length, GLchar* log) {
    const auto n = std::min<std::size_t>(f.link_log.size(), size > 0 ? size - 1 : 0);
    std::memcpy(log, f.link_log.data(), n);
    if (size > 0) log[n] = '\0';
    if (length) *length = static_cast<GLsizei>(n);
  }
};
template <>
struct Impl<GlFn::glGetUniformLocation> {
  static GLint run(FakeGl& f, GLuint, const GLchar* name) {
    // Every uniform that is not listed as missing shares location 7, so a location does not tell
    // two uniforms apart.
    return f.missing_uniforms.count(name) ? -1 : 7;
  }
};
template <>
struct Impl<GlFn::glGetUniformBlockIndex> {
  static GLuint run(FakeGl& f, GLuint, const GLchar* name) {
    return f.missing_blocks.count(name) ? GL_INVALID_INDEX : 3;
  }
};
template <>
struct Impl<GlFn::glCheckFramebufferStatus> {
  static GLenum run(FakeGl& f, GLenum) { return f.framebuffer_status; }
};
template <>
struct Impl<GlFn::glBindBuffer> {
  // Remembers the buffer of each target, since the data calls below name only the target. Contents
  // are kept by buffer name and so survive rebinding.
  static void run(FakeGl& f, GLenum target, GLuint buffer) { f.bound_buffers[target] = buffer; }
};
template <>
struct Impl<GlFn::glBufferData> {
  static void run(FakeGl& f, GLenum target, GLsizeiptr size, const void* data, GLenum) {
    auto& storage = f.buffer_storage[f.bound_buffers[target]];
    // Starts from zeros, so a call with null data still gives contents that tests can compare.
    // Pointers from an earlier mapping may dangle afterwards.
    storage.assign(static_cast<std::size_t>(size), 0);
    if (data) std::memcpy(storage.data(), data, static_cast<std::size_t>(size));
  }
};
template <>
struct Impl<GlFn::glBufferSubData> {
  static void run(FakeGl& f, GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    auto& storage = f.buffer_storage[f.bound_buffers[target]];
    // Offset 48 with size 32 reaches 80 and stops the program on a buffer of 64 bytes; ending
    // exactly at the end is allowed.
    if (static_cast<std::size_t>(offset + size) > storage.size()) fatal("fake GL: sub-data past the buffer");
    std::memcpy(storage.data() + offset, data, static_cast<std::size_t>(size));
  }
};
template <>
struct Impl<GlFn::glMapBufferRange> {
  // Returns a pointer straight into the stored contents, so writes are visible at once and
  // unmapping has nothing to copy. A range past the end yields null, the same answer as
  // `map_fails`.
  static void* run(FakeGl& f, GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield) {
    if (f.map_fails) return nullptr;
    auto& storage = f.buffer_storage[f.bound_buffers[target]];
    if (static_cast<std::size_t>(offset + length) > storage.size()) return nullptr;
    return storage.data() + offset;
  }
};
template <>
struct Impl<GlFn::glUnmapBuffer> {
  static GLboolean run(FakeGl&, GLenum) { return GL_TRUE; }
};
template <>
struct Impl<GlFn::glGetQueryObjectuiv> {
  static void run(FakeGl& f, GLuint, GLenum pname, GLuint* out) {
    *out = pname == GL_QUERY_RESULT_AVAILABLE ? (f.query_available ? 1u : 0u) : f.query_value;
  }
};
template <>
struct Impl<GlFn::glFenceSync> {
  static GLsync run(FakeGl& f, GLenum, GLbitfield) {
    // The handle is only a number in pointer form; it must not be dereferenced.
    return reinterpret_cast<GLsync>(static_cast<std::uintptr_t>(f.next_name++));
  }
};
template <>
struct Impl<GlFn::glClientWaitSync> {
  // Answers at once with the set status, whatever the timeout, so tests do not wait.
  static GLenum run(FakeGl& f, GLsync, GLbitfield, GLuint64) { return f.fence_status; }
};

template <GlFn Id, class F>
struct FakeFor;
// Splits the function pointer type into result and parameters, so the fake gets exactly the
// signature and calling convention the caller expects.
template <GlFn Id, class R, class... A>
struct FakeFor<Id, R(APIENTRY*)(A...)> {
  static R APIENTRY call(A... a) {
    FakeGl& f = FakeGl::current();
    // Recorded before the answer is worked out, so output arguments have not been written yet and
    // a call that ends in fatal is already noted.
    f.record(format_call(Id, {to_arg(a)...}));
    // Checks at compile time whether Impl has a `run` that fits the arguments. One whose
    // parameters do not fit is passed over without an error, and the call gets the zero answer.
    if constexpr (requires { Impl<Id>::run(f, a...); })
      return Impl<Id>::run(f, a...);
    else if constexpr (!std::is_void_v<R>)
      return R{};
  }
};

// The table is built once, on the first lookup. An unlisted name gives null.
void* fake_loader(const char* name) {
  static const std::unordered_map<std::string_view, void*> TABLE = [] {
    std::unordered_map<std::string_view, void*> table;
    // Only its member types are used, through decltype, to choose the signature of each fake.
    gl::GlFunctions probe;
#define TESMO_FAKE_ENTRY(req, ret, name, params, format) \
  table[#name] = reinterpret_cast<void*>(&FakeFor<GlFn::name, decltype(probe.name)>::call);
    TESMO_GL_FUNCTIONS(TESMO_FAKE_ENTRY)
#undef TESMO_FAKE_ENTRY
    return table;
  }();
  auto it = TABLE.find(name);
  return it != TABLE.end() ? it->second : nullptr;
}

}  // namespace

std::string fake_gl_enum_name(std::uint32_t value) {
  static const std::unordered_map<std::uint32_t, const char*> NAMES = [] {
    std::unordered_map<std::uint32_t, const char*> names;
// emplace keeps the first entry, so where several enums share a value, the one listed first gives
// the name. Values without a name print as decimal numbers.
#define X(name) names.emplace(name, #name);
#include "graphics/fake/fake_gl_enums.inc"
#undef X
    return names;
  }();
  auto it = NAMES.find(value);
  return it != NAMES.end() ? it->second : fmt::format("{}", value);
}

// Makes this object current and remembers the one before, so fakes can nest. The limits set here
// are defaults that replace the 0 an unset query returns.
FakeGl::FakeGl() : previous_(g_current) {
  g_current = this;
  integers[GL_MAX_LABEL_LENGTH] = 256;
  integers[GL_MAX_UNIFORM_BLOCK_SIZE] = 65536;
  integers[GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT] = 256;
  floats[GL_MAX_TEXTURE_LOD_BIAS] = 16.0f;
}

// Nested fakes must be destroyed in reverse order, or `g_current` would be left pointing at a
// destroyed one.
FakeGl::~FakeGl() { g_current = previous_; }

FakeGl& FakeGl::current() {
  if (!g_current) fatal("fake GL: no FakeGl is current");
  return *g_current;
}

std::vector<std::string> FakeGl::calls_starting(std::string_view prefix) const {
  std::vector<std::string> out;
  // A call shorter than the prefix simply fails to match, and an empty prefix matches every call.
  for (const auto& call : calls_)
    if (std::string_view(call).substr(0, prefix.size()) == prefix) out.push_back(call);
  return out;
}

SharedGraphicsServer FakeGl::make_server(bool named_objects, bool es) {
  // rfind from position 0 tests only the start of the string. A version that already begins with
  // "OpenGL ES" is kept, so a test can choose its own; any other is replaced before the server is
  // created.
  if (es && version.rfind("OpenGL ES", 0) != 0) version = "OpenGL ES 3.0 Mesa 22.3.6";
  auto server = gl::GlGraphicsServer::create(nullptr, &fake_loader,
                                             es ? gl::GlKind::OpenGLES : gl::GlKind::OpenGL, named_objects);
  // The recorded calls must not depend on how fast a test runs.
  server->set_submit_interval(gl::SubmitPacer::NEVER);
  return server;
}

}  // namespace tesmo
