/*
 * Fills a GlFunctions table for the current context and decides which entry points that context
 * may call. load_gl_functions looks up the pointers, parses the version and gathers the
 * extensions, and only then swaps in stubs, because available reads both the version and the
 * extensions. The stubs take their names from GL_FUNCTION_INFO, which is built from the same list
 * as the GlFn values that index it. A context must be current during loading, since the loader
 * itself calls OpenGL.
 */
#include "graphics/gl/functions.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "core/fatal.hpp"

namespace tesmo::gl {

const GlFnInfo GL_FUNCTION_INFO[static_cast<std::size_t>(GlFn::Count)] = {
#define TESMO_GL_INFO(req, ret, name, params, format) {GlReq::req, #name, format},
    TESMO_GL_FUNCTIONS(TESMO_GL_INFO)
#undef TESMO_GL_INFO
};

namespace {

template <GlFn Id, class F>
struct Stub;
// Matching on the pointer type recovers the result and argument types, so call fits its slot
// without a cast. Id gives each entry point its own stub even where signatures agree, as for
// glCompileShader and glLinkProgram. There is no return statement, so fatal must not come back.
template <GlFn Id, class R, class... A>
struct Stub<Id, R(APIENTRY*)(A...)> {
  static R APIENTRY call(A...) {
    fatal(fmt::format("OpenGL function {} is not available in this context",
                      GL_FUNCTION_INFO[static_cast<std::size_t>(Id)].name));
  }
};

std::string_view gl_text(const GLubyte* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

}  // namespace

bool parse_gl_version(std::string_view text, GlVersion& out) {
  GlVersion v;
  constexpr std::string_view ES_PREFIX = "OpenGL ES ";
  if (text.substr(0, ES_PREFIX.size()) == ES_PREFIX) {
    v.es = true;
    text.remove_prefix(ES_PREFIX.size());
    // "OpenGL ES-CM 1.1" and the like are not ES 3 contexts; they fail below.
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  auto r = std::from_chars(begin, end, v.major);
  // For "4.5 (Core Profile)" the major number 4 stops at the dot, and the minor number 5 then
  // stops at the blank. On failure out is left untouched.
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.') return false;
  r = std::from_chars(r.ptr + 1, end, v.minor);
  if (r.ec != std::errc()) return false;
  out = v;
  return true;
}

bool GlFunctions::available(GlReq req) const {
  switch (req) {
    case GlReq::Common: return true;
    case GlReq::Desktop: return !version.es;
    case GlReq::ClearDepthf:
      return version.es || version.at_least(4, 1) || has_extension("GL_ARB_ES2_compatibility");
    case GlReq::FramebufferTexture: return version.at_least(3, 2);
    case GlReq::Debug:
      return version.es ? version.at_least(3, 2)
                        : (version.at_least(4, 3) || has_extension("GL_KHR_debug"));
    case GlReq::DebugKhr: return version.es && has_extension("GL_KHR_debug");
    case GlReq::ProgramBinary:
      return version.es || version.at_least(4, 1) || has_extension("GL_ARB_get_program_binary");
  }
  return false;
}

void load_gl_functions(GlFunctions& gl, GlProcLoader loader) {
#define TESMO_GL_LOAD(req, ret, name, params, format) \
  gl.name = reinterpret_cast<decltype(gl.name)>(loader(#name));
  TESMO_GL_FUNCTIONS(TESMO_GL_LOAD)
#undef TESMO_GL_LOAD

  std::string_view version = gl.glGetString ? gl_text(gl.glGetString(GL_VERSION)) : std::string_view();
  if (version.empty() || !parse_gl_version(version, gl.version))
    fatal("Reading GL_VERSION failed. Make sure there is a valid GL context currently active.");
  gl.version_text = std::string(version);

  gl.extension_list.clear();
  gl.extensions.clear();
  if (gl.version.major >= 3) {
    GLint count = 0;
    gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
      std::string_view name = gl_text(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      if (!name.empty() && gl.extensions.emplace(name).second) gl.extension_list.emplace_back(name);
    }
  } else {
    std::string_view all = gl_text(gl.glGetString(GL_EXTENSIONS));
    while (!all.empty()) {
      std::size_t blank = all.find(' ');
      std::string_view name = all.substr(0, blank);
      // Two blanks in a row yield an empty name, which is skipped.
      if (!name.empty() && gl.extensions.emplace(name).second) gl.extension_list.emplace_back(name);
      if (blank == std::string_view::npos) break;
      all.remove_prefix(blank + 1);
    }
  }

  gl.missing.clear();
#define TESMO_GL_CHECK(req, ret, name, params, format)                  \
  if (!gl.available(GlReq::req) || gl.name == nullptr) {                \
    gl.name = &Stub<GlFn::name, decltype(gl.name)>::call;               \
    gl.missing.push_back(#name);                                        \
  }
  TESMO_GL_FUNCTIONS(TESMO_GL_CHECK)
#undef TESMO_GL_CHECK

  // On ES the debug calls may exist only with the KHR suffix; callers use the core names.
  if (!gl.available(GlReq::Debug) && gl.available(GlReq::DebugKhr)) {
    // This must follow the stub pass: the Debug requirement still fails here, so that pass would
    // overwrite these copies with stubs.
    gl.glObjectLabel = gl.glObjectLabelKHR;
    gl.glPushDebugGroup = gl.glPushDebugGroupKHR;
    gl.glPopDebugGroup = gl.glPopDebugGroupKHR;
  }

  // Reset first, so a context without debug support reports 0 even when the same table is loaded
  // again.
  gl.max_label_length = 0;
  if (gl.supports_debug()) gl.glGetIntegerv(GL_MAX_LABEL_LENGTH, &gl.max_label_length);
}

std::string extensions_debug_form(const GlFunctions& gl) {
  std::string out = "{";
  bool first = true;
  for (const auto& name : gl.extension_list) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += name;
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace tesmo::gl
