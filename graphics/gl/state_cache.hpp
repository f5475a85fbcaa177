// The GL state the server last sent. Every change of cached state goes through here, so a call
// is sent only when the value really differs; the binds sent are counted in the statistics.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/gl/functions.hpp"
#include "graphics/pipeline_state.hpp"
#include "graphics/server.hpp"
#include "graphics/types.hpp"

namespace tesmo::gl {

inline constexpr std::uint32_t TEXTURE_UNIT_COUNT = 32;

struct TextureSlot {
  GLenum target = 0;
  GLuint texture = 0;
};
using TextureUnit = std::array<TextureSlot, 4>;

GLenum to_gl(CompareFunc f);
GLenum to_gl(StencilAction a);
GLenum to_gl(BlendFactor f);
GLenum to_gl(BlendMode m);
GLenum to_gl(CullFace f);
GLenum to_gl(PolygonFace f);
GLenum to_gl(PolygonFillMode m);

class GlStateCache {
 public:
  GlStateCache(const GlFunctions& gl, GlKind kind);

  GlKind kind() const { return kind_; }
  PipelineStatistics& statistics() { return statistics_; }
  const PipelineStatistics& statistics() const { return statistics_; }

  // Binds as GL_FRAMEBUFFER: both the read and the draw binding.
  void set_framebuffer(GLuint name);
  void set_read_framebuffer(GLuint name);
  void set_draw_framebuffer(GLuint name);
  void set_viewport(IRect viewport);
  void set_color_write(ColorMask mask);
  void set_depth_write(bool enabled);
  void set_stencil_mask(std::uint32_t mask);
  void set_scissor_test(bool enabled);
  void set_clear_color(Rgba8 color);
  void set_clear_depth(float depth);
  void set_clear_stencil(std::int32_t stencil);
  void set_program(GLuint program);
  void set_vertex_array(GLuint vertex_array);
  void unbind_vertex_array() { set_vertex_array(0); }
  void apply_draw_parameters(const DrawParameters& params);
  void set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode);

  // Binds `texture` (0 for none) on `target` of `unit` and unbinds the unit's other targets.
  // A unit outside the cache's 32 is misuse.
  void set_texture(std::uint32_t unit, GLenum target, GLuint texture);
  // The first unit with nothing bound on any target, if any.
  std::optional<std::uint32_t> free_texture_unit() const;
  // The sampler object of a texture unit (0 for none): the draws of one material bind the same
  // samplers again and again.
  void set_sampler(std::uint32_t unit, GLuint sampler);
  // A bind of a sampler on a unit sent without the cache.
  void note_sampler(std::uint32_t unit, GLuint sampler);

  // A deleted object is forgotten without a GL call, so its next use binds again.
  void forget_texture(GLuint texture);
  // Deleting a sampler unbinds it from every unit, and its name may come back for another.
  void forget_sampler(GLuint sampler);
  void forget_program(GLuint program) { if (program_ == program) program_ = 0; }
  void forget_vertex_array(GLuint vao) { if (vertex_array_ == vao) vertex_array_ = 0; }
  // Unbinds a frame buffer about to be deleted wherever it is bound.
  void unbind_framebuffer_if_bound(GLuint name);

  GLuint draw_framebuffer() const { return draw_framebuffer_; }
  GLuint read_framebuffer() const { return read_framebuffer_; }
  GLuint program() const { return program_; }
  GLuint vertex_array() const { return vertex_array_; }
  std::uint32_t active_texture_unit() const { return active_unit_; }
  const TextureUnit& texture_unit(std::uint32_t unit) const { return units_.at(unit); }
  GLuint sampler(std::uint32_t unit) const { return samplers_.at(unit); }
  PolygonFillMode polygon_fill_front() const { return fill_front_; }
  PolygonFillMode polygon_fill_back() const { return fill_back_; }
  CompareFunc depth_func() const { return depth_func_; }
  bool depth_test_enabled() const { return depth_test_enabled_; }
  bool depth_write() const { return depth_write_; }
  bool blend_enabled() const { return blend_enabled_; }
  bool scissor_test_enabled() const { return scissor_test_enabled_; }
  ColorMask color_write() const { return color_write_; }
  const StencilOp& stencil_op() const { return stencil_op_; }

 private:
  void send_texture(std::uint32_t unit, GLenum target, GLuint texture);

  const GlFunctions& gl_;
  GlKind kind_;
  PipelineStatistics statistics_;

  GLuint draw_framebuffer_ = 0;
  GLuint read_framebuffer_ = 0;
  IRect viewport_{0, 0, 1, 1};
  bool blend_enabled_ = false;
  BlendFunc blend_func_;
  BlendEquation blend_equation_;
  bool depth_test_enabled_ = false;
  CompareFunc depth_func_ = CompareFunc::LessOrEqual;
  bool depth_write_ = true;
  ColorMask color_write_;
  bool stencil_test_enabled_ = false;
  StencilFunc stencil_func_;
  StencilOp stencil_op_;
  bool cull_face_enabled_ = false;
  CullFace cull_face_ = CullFace::Back;
  bool scissor_test_enabled_ = false;
  PolygonFillMode fill_front_ = PolygonFillMode::Fill;
  PolygonFillMode fill_back_ = PolygonFillMode::Fill;
  Rgba8 clear_color_{0, 0, 0, 0};
  float clear_depth_ = 1.0f;
  std::int32_t clear_stencil_ = 0;
  GLuint program_ = 0;
  std::array<TextureUnit, TEXTURE_UNIT_COUNT> units_;
  std::array<GLuint, TEXTURE_UNIT_COUNT> samplers_{};
  std::uint32_t active_unit_ = 0;
  GLuint vertex_array_ = 0;
};

}  // namespace tesmo::gl
