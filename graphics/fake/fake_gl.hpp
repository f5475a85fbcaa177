// A recording OpenGL: every entry point of the back end's table logs its call as text
// ("glBindTexture(GL_TEXTURE_2D, 3)") and answers with plausible values, so the real OpenGL
// server runs on it without a GPU and tests read back which calls it sent, in order.
// One FakeGl is current at a time; servers made from it must be dropped before it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/fwd.hpp"

namespace tesmo {

class FakeGl {
 public:
  FakeGl();
  ~FakeGl();
  FakeGl(const FakeGl&) = delete;
  FakeGl& operator=(const FakeGl&) = delete;

  static FakeGl& current();

  // A server of the real OpenGL back end over this fake. `es` makes it an OpenGL ES one.
  SharedGraphicsServer make_server(bool named_objects = false, bool es = false);

  // The recorded calls, oldest first.
  const std::vector<std::string>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }
  // Calls whose text starts with `prefix` ("glBindTexture" or "glBindTexture(GL_TEXTURE_2D").
  std::vector<std::string> calls_starting(std::string_view prefix) const;
  std::size_t count(std::string_view prefix) const { return calls_starting(prefix).size(); }

  // What the context reports.
  std::string version = "4.5 (Core Profile) Mesa 22.3.6";
  std::string vendor = "Mesa";
  std::string renderer = "fake";
  std::vector<std::string> extensions = {"GL_KHR_debug", "GL_ARB_texture_swizzle",
                                         "GL_ARB_seamless_cubemap_per_texture",
                                         "GL_EXT_texture_filter_anisotropic"};
  std::map<std::uint32_t, std::int32_t> integers;  // glGetIntegerv answers by pname
  std::map<std::uint32_t, float> floats;          // glGetFloatv answers by pname

  // Generators and creators named here ("glGenBuffers", "glCreateShader", ...) hand out 0.
  std::set<std::string> failing;
  // Compile and link outcomes and logs.
  bool compile_ok = true;
  std::string compile_log;
  bool link_ok = true;
  std::string link_log;
  // Program binaries: what a linked program hands out, and whether loading one is accepted.
  // Programs loaded from a refused binary report a failed link.
  std::vector<std::uint8_t> program_binary = {'f', 'a', 'k', 'e', 'b', 'i', 'n'};
  std::uint32_t program_binary_format = 0x1234;
  bool accepts_binaries = true;
  std::set<std::uint32_t> refused_programs;
  // Names the "linked program" lacks.
  std::set<std::string> missing_uniforms;
  std::set<std::string> missing_blocks;
  std::uint32_t framebuffer_status = 0x8CD5;  // GL_FRAMEBUFFER_COMPLETE
  // Queries and fences.
  bool query_available = true;
  std::uint32_t query_value = 0;
  std::uint32_t fence_status = 0x911A;  // GL_ALREADY_SIGNALED
  bool map_fails = false;

  // State the fake keeps so answers stay consistent.
  std::uint32_t next_name = 1;
  std::map<std::uint32_t, std::vector<std::uint8_t>> buffer_storage;
  std::map<std::uint32_t, std::uint32_t> bound_buffers;  // target -> buffer
  std::map<std::uint32_t, std::string> shader_sources;

  void record(std::string call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<std::string> calls_;
  FakeGl* previous_;
};

// GL enum names as the fake prints them; the numeric text for unknown values.
std::string fake_gl_enum_name(std::uint32_t value);

}  // namespace tesmo
