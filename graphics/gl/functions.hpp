// The OpenGL entry points the back end calls, written once. The list builds the function table,
// its loader, the stubs for entry points a context lacks and the recording fake.
//
// X(requirement, return type, name, parameter list, argument format)
// requirement: when the entry point may be called (GlReq below).
// argument format, one letter per argument, used by the recording fake to print a call:
//   e enum name, u unsigned, i signed, f float, b boolean, x hex, p pointer, o output pointer,
//   s zero-terminated text, T text whose length is the previous argument, E enum array of the
//   previous argument's count.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// A user passes its own macro as X and gets it expanded once per row, to make members,
// enumerators, table rows, loads or checks. The parameter list stays in parentheses so that its
// commas do not split the macro argument, and it can be pasted whole behind a function pointer
// declarator. Each expansion walks the rows in the same order, so a row's position is both its
// GlFn value and its index in GL_FUNCTION_INFO. The format needs exactly one letter per parameter:
// glBindBuffer takes a target and a buffer, hence "eu". Pointers that carry buffer offsets, as in
// glDrawElements, use u and print as numbers.
#define TESMO_GL_FUNCTIONS(X)                                                                     \
  X(Common, const GLubyte*, glGetString, (GLenum name), "e")                                     \
  X(Common, const GLubyte*, glGetStringi, (GLenum name, GLuint index), "eu")                     \
  X(Common, void, glGetIntegerv, (GLenum pname, GLint* data), "eo")                              \
  X(Common, void, glGetFloatv, (GLenum pname, GLfloat* data), "eo")                              \
  X(Common, GLenum, glGetError, (), "")                                                          \
  X(Common, void, glEnable, (GLenum cap), "e")                                                   \
  X(Common, void, glDisable, (GLenum cap), "e")                                                  \
  X(Common, void, glFlush, (), "")                                                               \
  X(Common, void, glFinish, (), "")                                                              \
  X(Common, void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), "iiii")         \
  X(Common, void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), "iiii")          \
  X(Common, void, glClear, (GLbitfield mask), "x")                                               \
  X(Common, void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), "ffff")            \
  X(Common, void, glClearStencil, (GLint s), "i")                                                \
  X(ClearDepthf, void, glClearDepthf, (GLfloat d), "f")                                          \
  X(Desktop, void, glClearDepth, (GLdouble d), "f")                                              \
  X(Common, void, glClearBufferuiv, (GLenum buffer, GLint drawbuffer, const GLuint* value), "eip") \
  X(Common, void, glClearBufferfv, (GLenum buffer, GLint drawbuffer, const GLfloat* value), "eip") \
  X(Common, void, glClearBufferiv, (GLenum buffer, GLint drawbuffer, const GLint* value), "eip") \
  X(Common, void, glClearBufferfi, (GLenum buffer, GLint drawbuffer, GLfloat depth,             \
                                    GLint stencil), "eifi")                                      \
  X(Common, void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), "bbbb")     \
  X(Common, void, glDepthMask, (GLboolean flag), "b")                                            \
  X(Common, void, glDepthFunc, (GLenum func), "e")                                               \
  X(Common, void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), "eix")                   \
  X(Common, void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), "eee")                 \
  X(Common, void, glStencilMask, (GLuint mask), "x")                                             \
  X(Common, void, glCullFace, (GLenum mode), "e")                                                \
  X(Desktop, void, glPolygonMode, (GLenum face, GLenum mode), "ee")                              \
  X(Common, void, glBlendFuncSeparate, (GLenum sr, GLenum dr, GLenum sa, GLenum da), "eeee")     \
  X(Common, void, glBlendEquationSeparate, (GLenum rgb, GLenum alpha), "ee")                     \
  X(Common, void, glPixelStorei, (GLenum pname, GLint param), "ei")                              \
  X(Common, void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,          \
                                 GLenum type, void* pixels), "iiiieep")                          \
  X(Common, void, glReadBuffer, (GLenum src), "e")                                               \
  X(Common, void, glDrawBuffers, (GLsizei n, const GLenum* bufs), "iE")                          \
  X(Common, void, glGenBuffers, (GLsizei n, GLuint* buffers), "io")                              \
  X(Common, void, glDeleteBuffers, (GLsizei n, const GLuint* buffers), "ip")                     \
  X(Common, void, glBindBuffer, (GLenum target, GLuint buffer), "eu")                            \
  X(Common, void, glBufferData, (GLenum target, GLsizeiptr size, const void* data,              \
                                 GLenum usage), "eipe")                                          \
  X(Common, void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size,            \
                                    const void* data), "eiip")                                   \
  X(Common, void*, glMapBufferRange, (GLenum target, GLintptr offset, GLsizeiptr length,        \
                                      GLbitfield access), "eiix")                                \
  X(Common, GLboolean, glUnmapBuffer, (GLenum target), "e")                                      \
  X(Common, void, glBindBufferBase, (GLenum target, GLuint index, GLuint buffer), "euu")         \
  X(Common, void, glBindBufferRange, (GLenum target, GLuint index, GLuint buffer,               \
                                      GLintptr offset, GLsizeiptr size), "euuii")                \
  X(Common, void, glGenTextures, (GLsizei n, GLuint* textures), "io")                            \
  X(Common, void, glDeleteTextures, (GLsizei n, const GLuint* textures), "ip")                   \
  X(Common, void, glBindTexture, (GLenum target, GLuint texture), "eu")                          \
  X(Common, void, glActiveTexture, (GLenum texture), "e")                                        \
  X(Common, void, glTexParameteri, (GLenum target, GLenum pname, GLint param), "eei")            \
  X(Common, void, glTexParameteriv, (GLenum target, GLenum pname, const GLint* params), "eep")   \
  X(Desktop, void, glTexImage1D, (GLenum target, GLint level, GLint internalformat,             \
                                  GLsizei width, GLint border, GLenum format, GLenum type,      \
                                  const void* pixels), "eieiieep")                               \
  X(Common, void, glTexImage2D, (GLenum target, GLint level, GLint internalformat,              \
                                 GLsizei width, GLsizei height, GLint border, GLenum format,    \
                                 GLenum type, const void* pixels), "eieiiieep")                  \
  X(Common, void, glTexImage3D, (GLenum target, GLint level, GLint internalformat,              \
                                 GLsizei width, GLsizei height, GLsizei depth, GLint border,    \
                                 GLenum format, GLenum type, const void* pixels), "eieiiiieep")  \
  X(Desktop, void, glCompressedTexImage1D, (GLenum target, GLint level, GLenum internalformat,  \
                                            GLsizei width, GLint border, GLsizei size,          \
                                            const void* data), "eieiiip")                        \
  X(Common, void, glCompressedTexImage2D, (GLenum target, GLint level, GLenum internalformat,   \
                                           GLsizei width, GLsizei height, GLint border,         \
                                           GLsizei size, const void* data), "eieiiiip")          \
  X(Common, void, glCompressedTexImage3D, (GLenum target, GLint level, GLenum internalformat,   \
                                           GLsizei width, GLsizei height, GLsizei depth,        \
                                           GLint border, GLsizei size, const void* data),       \
    "eieiiiiip")                                                                                 \
  X(Common, void, glGenerateMipmap, (GLenum target), "e")                                        \
  X(Common, void, glGenSamplers, (GLsizei n, GLuint* samplers), "io")                            \
  X(Common, void, glDeleteSamplers, (GLsizei n, const GLuint* samplers), "ip")                   \
  X(Common, void, glBindSampler, (GLuint unit, GLuint sampler), "uu")                            \
  X(Common, void, glSamplerParameteri, (GLuint sampler, GLenum pname, GLint param), "uee")       \
  X(Common, void, glSamplerParameterf, (GLuint sampler, GLenum pname, GLfloat param), "uef")     \
  X(Common, void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers), "io")                    \
  X(Common, void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), "ip")           \
  X(Common, void, glBindFramebuffer, (GLenum target, GLuint framebuffer), "eu")                  \
  X(FramebufferTexture, void, glFramebufferTexture, (GLenum target, GLenum attachment,          \
                                                      GLuint texture, GLint level), "eeui")      \
  X(Common, void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget,  \
                                           GLuint texture, GLint level), "eeeui")                \
  X(Desktop, void, glFramebufferTexture3D, (GLenum target, GLenum attachment, GLenum textarget, \
                                            GLuint texture, GLint level, GLint zoffset),        \
    "eeeuii")                                                                                    \
  X(Common, void, glFramebufferTextureLayer, (GLenum target, GLenum attachment, GLuint texture, \
                                              GLint level, GLint layer), "eeuii")                \
  X(Common, GLenum, glCheckFramebufferStatus, (GLenum target), "e")                              \
  X(Common, void, glBlitFramebuffer, (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0,    \
                                      GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,         \
                                      GLenum filter), "iiiiiiiixe")                              \
  X(Common, void, glGenVertexArrays, (GLsizei n, GLuint* arrays), "io")                          \
  X(Common, void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays), "ip")                 \
  X(Common, void, glBindVertexArray, (GLuint array), "u")                                        \
  X(Common, void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type,                \
                                          GLboolean normalized, GLsizei stride,                 \
                                          const void* pointer), "uiebiu")                        \
  X(Common, void, glVertexAttribDivisor, (GLuint index, GLuint divisor), "uu")                   \
  X(Common, void, glEnableVertexAttribArray, (GLuint index), "u")                                \
  X(Common, void, glDrawElements, (GLenum mode, GLsizei count, GLenum type,                     \
                                   const void* indices), "eieu")                                 \
  X(Common, void, glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type,            \
                                            const void* indices, GLsizei instancecount),        \
    "eieui")                                                                                     \
  X(Common, GLuint, glCreateShader, (GLenum type), "e")                                          \
  X(Common, void, glDeleteShader, (GLuint shader), "u")                                          \
  X(Common, void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string,   \
                                   const GLint* length), "uipp")                                 \
  X(Common, void, glCompileShader, (GLuint shader), "u")                                         \
  X(Common, void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params), "ueo")            \
  X(Common, void, glGetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei* length,            \
                                       GLchar* log), "uioo")                                     \
  X(Common, GLuint, glCreateProgram, (), "")                                                     \
  X(Common, void, glDeleteProgram, (GLuint program), "u")                                        \
  X(Common, void, glAttachShader, (GLuint program, GLuint shader), "uu")                         \
  X(Common, void, glLinkProgram, (GLuint program), "u")                                          \
  X(Common, void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params), "ueo")          \
  X(Common, void, glGetProgramInfoLog, (GLuint program, GLsizei size, GLsizei* length,          \
                                        GLchar* log), "uioo")                                    \
  X(Common, void, glUseProgram, (GLuint program), "u")                                           \
  X(Common, GLint, glGetUniformLocation, (GLuint program, const GLchar* name), "us")             \
  X(Common, void, glUniform1i, (GLint location, GLint v0), "ii")                                 \
  X(Common, GLuint, glGetUniformBlockIndex, (GLuint program, const GLchar* name), "us")          \
  X(Common, void, glUniformBlockBinding, (GLuint program, GLuint index, GLuint binding), "uuu")  \
  X(ProgramBinary, void, glProgramParameteri, (GLuint program, GLenum pname, GLint value), "uei") \
  X(ProgramBinary, void, glGetProgramBinary, (GLuint program, GLsizei size, GLsizei* length,    \
                                              GLenum* format, void* binary), "uiooo")            \
  X(ProgramBinary, void, glProgramBinary, (GLuint program, GLenum format, const void* binary,   \
                                           GLsizei length), "uxpi")                              \
  X(Common, void, glGenQueries, (GLsizei n, GLuint* ids), "io")                                  \
  X(Common, void, glDeleteQueries, (GLsizei n, const GLuint* ids), "ip")                         \
  X(Common, void, glBeginQuery, (GLenum target, GLuint id), "eu")                                \
  X(Common, void, glEndQuery, (GLenum target), "e")                                              \
  X(Common, void, glGetQueryObjectuiv, (GLuint id, GLenum pname, GLuint* params), "ueo")         \
  X(Desktop, void, glQueryCounter, (GLuint id, GLenum target), "ue")                             \
  X(Desktop, void, glGetQueryObjectui64v, (GLuint id, GLenum pname, GLuint64* params), "ueo")    \
  X(Common, GLsync, glFenceSync, (GLenum condition, GLbitfield flags), "ex")                     \
  X(Common, GLenum, glClientWaitSync, (GLsync sync, GLbitfield flags, GLuint64 timeout), "pxu")  \
  X(Common, void, glDeleteSync, (GLsync sync), "p")                                              \
  X(Debug, void, glObjectLabel, (GLenum identifier, GLuint name, GLsizei length,                \
                                 const GLchar* label), "euiT")                                   \
  X(Debug, void, glPushDebugGroup, (GLenum source, GLuint id, GLsizei length,                   \
                                    const GLchar* message), "euiT")                              \
  X(Debug, void, glPopDebugGroup, (), "")                                                        \
  X(DebugKhr, void, glObjectLabelKHR, (GLenum identifier, GLuint name, GLsizei length,          \
                                       const GLchar* label), "euiT")                             \
  X(DebugKhr, void, glPushDebugGroupKHR, (GLenum source, GLuint id, GLsizei length,             \
                                          const GLchar* message), "euiT")                        \
  X(DebugKhr, void, glPopDebugGroupKHR, (), "")

namespace tesmo::gl {

// The two API families; GlVersion below records the same split as its es flag.
enum class GlKind : std::uint8_t { OpenGL, OpenGLES };

// When an entry point may be called; decided from the version and the extension list, never
// from the pointer (Mesa hands out a pointer for any name).
enum class GlReq : std::uint8_t {
  // available says yes to these without testing the version, so only a null pointer from the
  // loader can put a stub in their slots.
  Common,              // OpenGL 3.3 core and OpenGL ES 3.0
  // Decided by the family alone, with no version test. On ES a stub replaces even a non-null
  // pointer, as for glPolygonMode or glTexImage1D.
  Desktop,             // desktop OpenGL only
  // A desktop 3.3 context without the extension gets a stub for glClearDepthf but may call
  // glClearDepth, which is listed as Desktop; on ES it is the other way round. Code that runs on
  // both families therefore has to choose between the two calls.
  ClearDepthf,         // OpenGL 4.1, GL_ARB_ES2_compatibility, or any ES
  // One version test covers both families because the threshold is 3.2 in each. An ES 3.0 context
  // gets a stub here, while glFramebufferTexture2D and glFramebufferTextureLayer are Common and
  // stay callable.
  FramebufferTexture,  // OpenGL 3.2, or OpenGL ES 3.2
  // On desktop the extension supplies the unsuffixed names, so a 3.3 context that lists it
  // qualifies. On ES the extension's entry points carry the KHR suffix, so there only version 3.2
  // counts and the extension falls under DebugKhr.
  Debug,               // OpenGL 4.3, GL_KHR_debug on desktop, or OpenGL ES 3.2
  // False on desktop even when the extension is listed, so the three KHR slots hold stubs there.
  // On ES below 3.2 the loader copies these slots into the core ones. On ES 3.2 with the extension
  // both groups are available, and the core slots keep their own pointers.
  DebugKhr,            // OpenGL ES with GL_KHR_debug
  // This says that the entry points exist, not that the driver offers a binary format; OpenGL
  // allows GL_NUM_PROGRAM_BINARY_FORMATS to be 0.
  ProgramBinary,       // OpenGL 4.1, GL_ARB_get_program_binary, or any ES 3
};

// Numbers the entry points from 0 in list order: glGetString is 0, glGetStringi is 1, and Count,
// standing after the last row, equals the number of rows. The enumerators share their names with
// the table's members but live in the enum's own scope, so GlFn::glClear and gl.glClear do not
// collide. Inserting or moving a row renumbers the ones after it, so the values must not be stored
// outside the program.
enum class GlFn : std::size_t {
// Keeps only the name from each row. The comma it leaves behind the last one is what lets Count
// follow.
#define TESMO_GL_ENUM(req, ret, name, params, format) name,
  TESMO_GL_FUNCTIONS(TESMO_GL_ENUM)
#undef TESMO_GL_ENUM
      Count
};

// One row of the list as data, for code that needs an entry point's name or argument letters at
// run time. Both strings are literals, so the pointers stay valid for the whole run and own
// nothing.
struct GlFnInfo {
  // The loader tests the macro's own requirement argument rather than this copy; both come from
  // the same row, so they cannot disagree.
  GlReq requirement;
  // Made from the row with the # operator, so it is exactly the text handed to the loader. The
  // stubs print it when they stop the program.
  const char* name;
  // glClear has "x", so its mask prints in hexadecimal; glFlush has an empty string because it
  // takes no arguments.
  const char* format;
};
// Index it with a GlFn value cast to std::size_t; Count itself is one past the end. The extern
// declaration gives the array external linkage, which a const object at namespace scope would
// otherwise lack, so the definition in functions.cpp is shared by all users of this header.
extern const GlFnInfo GL_FUNCTION_INFO[static_cast<std::size_t>(GlFn::Count)];

// The numbers of the two families do not compare: OpenGL 3.2 and OpenGL ES 3.2 are different
// feature sets. Wherever the thresholds differ, es has to be tested together with at_least. The
// default of 0.0 on desktop passes none of the version thresholds used here.
struct GlVersion {
  int major = 0;
  int minor = 0;
  // Set by parse_gl_version when the text begins with "OpenGL ES "; desktop texts begin with the
  // number itself.
  bool es = false;
  // The minor number counts only when the major ones are equal. So 4.0 satisfies at_least(3, 2)
  // although 0 is less than 2, 4.5 satisfies at_least(4, 1), and 3.3 does not. The family is
  // ignored.
  bool at_least(int ma, int mi) const { return major > ma || (major == ma && minor >= mi); }
};

// Parses a GL_VERSION text: "4.5 (Core Profile) Mesa 22.3.6", "OpenGL ES 3.0 Mesa ...".
bool parse_gl_version(std::string_view text, GlVersion& out);

// The function table and what the loader learnt about the context.
struct GlFunctions {
// Declares one function pointer per row with that row's exact signature; the glClear row becomes
// void(APIENTRY* glClear)(GLbitfield mask) = nullptr. APIENTRY names the platform's calling
// convention and has to sit inside the declarator, so that calls through the pointer match the
// driver's functions. A slot is null until load_gl_functions has run. Afterwards it holds either a
// looked-up pointer or a stub, so callers need no null test.
#define TESMO_GL_MEMBER(req, ret, name, params, format) ret(APIENTRY* name) params = nullptr;
  // As members rather than globals, the pointers belong to one table, and tables loaded with
  // different loaders or contexts can exist side by side.
  TESMO_GL_FUNCTIONS(TESMO_GL_MEMBER)
#undef TESMO_GL_MEMBER

  GlVersion version;
  // A copy, because the text glGetString returns belongs to the driver. It keeps the full text,
  // such as "4.5 (Core Profile) Mesa 22.3.6", while version holds just 4 and 5.
  std::string version_text;
  // In the order the driver lists them.
  std::vector<std::string> extension_list;
  // Holds the same names as extension_list, hashed for lookup. The loader appends a name to the
  // list only when its insertion here is new, so a repeated name appears once in both. Code that
  // changes one must change the other.
  std::unordered_set<std::string> extensions;
  // The views point at string literals from the list, so they do not dangle. A name lands here
  // when its requirement fails or its lookup gave null, so on desktop the three KHR debug calls
  // are listed even with GL_KHR_debug present. On ES, core debug names stay listed even after the
  // KHR calls have taken over their slots. Ask supports_debug, not this list, whether labels and
  // groups can be used.
  std::vector<std::string_view> missing;  // entry points this context cannot serve
  // The driver's GL_MAX_LABEL_LENGTH, which limits the text given to glObjectLabel. It stays 0
  // where supports_debug is false, so 0 here does not mean unlimited.
  std::int32_t max_label_length = 0;

  // Matches the whole name exactly, including case and the GL_ prefix. Before the loader has
  // filled the set, the answer is false for every name.
  bool has_extension(std::string_view name) const {
    // The set's default hash accepts only a std::string key, so each call builds a temporary one,
    // which may allocate. Code that runs per draw call does better to keep the answer.
    return extensions.count(std::string(name)) != 0;
  }
  // Object labels and debug groups.
  bool supports_debug() const {
    // True exactly when available accepts Debug or DebugKhr. ES 3.0 with GL_KHR_debug passes by
    // the first test, desktop 4.3 without it by the second, ES 3.2 without it by the third, and
    // desktop 3.3 without it fails. The first test may ignore the family because the loader moves
    // the KHR calls into the core slots on ES, so callers use the core names everywhere. Ask this
    // before labelling objects or pushing groups: where it is false, those slots hold stubs that
    // stop the program.
    return has_extension("GL_KHR_debug") || (!version.es && version.at_least(4, 3)) ||
           (version.es && version.at_least(3, 2));
  }
  // Reads version and extensions, so both must be filled before it is asked; the loader gathers
  // them before it checks the rows. A true answer means the context offers the call, not that the
  // slot holds a driver pointer, since the loader also stubs an entry point whose lookup gave
  // null. A new GlReq value needs its own case in the switch, or it is reported as unavailable and
  // its entry points all become stubs.
  bool available(GlReq req) const;
};

using GlProcLoader = void* (*)(const char* name);

// Looks every entry point up once, reads the version and the extensions, and points every
// entry point the context cannot serve at a stub that stops the program naming it. Where a
// suffixed entry point serves in place of a missing core one (the KHR debug calls on ES), the
// core slot takes it. An unreadable GL_VERSION stops the program.
void load_gl_functions(GlFunctions& gl, GlProcLoader loader);

// Debug form of the extension set: {"A", "B"}.
std::string extensions_debug_form(const GlFunctions& gl);

}  // namespace tesmo::gl
