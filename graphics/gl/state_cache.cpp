/*
 * Remembers the GL state last sent and drops calls that would change nothing, while counting
 * framebuffer, program, vertex array, texture and blend changes. Each setter compares with the
 * remembered value, stores the new one and then calls the driver; apply_draw_parameters runs a
 * whole draw's state through the same fields. The copy holds only while such state changes go
 * through here. The forget and note methods correct the copy without a GL call, for changes that
 * happened outside the setters. The to_gl overloads turn the engine's enums into GL constants.
 */
#include "graphics/gl/state_cache.hpp"

#include <cmath>
#include <limits>

#include "core/fatal.hpp"

namespace tesmo::gl {

// The eight GL comparison constants are consecutive from GL_NEVER to GL_ALWAYS, so the sum is
// right only while CompareFunc keeps GL's order: value 1 gives GL_LESS.
GLenum to_gl(CompareFunc f) { return GL_NEVER + static_cast<GLenum>(f); }

GLenum to_gl(StencilAction a) {
  // Indexed by the enum's value without a range check, so the entries must stay in the order of
  // StencilAction, and a new action needs its entry at the same position.
  static constexpr GLenum MAP[] = {GL_KEEP, GL_ZERO,      GL_REPLACE,   GL_INCR,
                                   GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};
  return MAP[static_cast<std::size_t>(a)];
}

GLenum to_gl(BlendFactor f) {
  // The order must follow BlendFactor. The SRC1 entries at the end read the fragment shader's
  // second colour output, for dual-source blending.
  static constexpr GLenum MAP[] = {
      GL_ZERO,
      GL_ONE,
      GL_SRC_COLOR,
      GL_ONE_MINUS_SRC_COLOR,
      GL_DST_COLOR,
      GL_ONE_MINUS_DST_COLOR,
      GL_SRC_ALPHA,
      GL_ONE_MINUS_SRC_ALPHA,
      GL_DST_ALPHA,
      GL_ONE_MINUS_DST_ALPHA,
      GL_CONSTANT_COLOR,
      GL_ONE_MINUS_CONSTANT_COLOR,
      GL_CONSTANT_ALPHA,
      GL_ONE_MINUS_CONSTANT_ALPHA,
      GL_SRC_ALPHA_SATURATE,
      GL_SRC1_COLOR,
      GL_ONE_MINUS_SRC1_COLOR,
      GL_SRC1_ALPHA,
      GL_ONE_MINUS_SRC1_ALPHA,
  };
  return MAP[static_cast<std::size_t>(f)];
}

GLenum to_gl(BlendMode m) {
  static constexpr GLenum MAP[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN,
                                   GL_MAX};
  return MAP[static_cast<std::size_t>(m)];
}

GLenum to_gl(CullFace f) { return f == CullFace::Back ? GL_BACK : GL_FRONT; }

GLenum to_gl(PolygonFace f) {
  static constexpr GLenum MAP[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
  return MAP[static_cast<std::size_t>(f)];
}

// GL_POINT, GL_LINE and GL_FILL are consecutive, so PolygonFillMode must list its modes in that
// order from 0.
GLenum to_gl(PolygonFillMode m) { return GL_POINT + static_cast<GLenum>(m); }

GlStateCache::GlStateCache(const GlFunctions& gl, GlKind kind) : gl_(gl), kind_(kind) {
  // Each unit gets one slot per target, because GL keeps a separate binding for each target of a
  // unit. set_texture finds its slot by target, so it can bind only these four.
  for (auto& unit : units_)
    unit = {TextureSlot{GL_TEXTURE_2D, 0}, TextureSlot{GL_TEXTURE_3D, 0},
            TextureSlot{GL_TEXTURE_1D, 0}, TextureSlot{GL_TEXTURE_CUBE_MAP, 0}};
}

void GlStateCache::set_framebuffer(GLuint name) {
  // GL_FRAMEBUFFER binds both the read and the draw side, so the call is dropped only when both
  // already match. With 3 bound for reading and 5 for drawing, asking for 3 still binds.
  if (read_framebuffer_ == name && draw_framebuffer_ == name) return;
  read_framebuffer_ = draw_framebuffer_ = name;
  ++statistics_.framebuffer_binding_changes;
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, name);
}

void GlStateCache::set_read_framebuffer(GLuint name) {
  if (read_framebuffer_ == name) return;
  read_framebuffer_ = name;
  ++statistics_.framebuffer_binding_changes;
  gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, name);
}

void GlStateCache::set_draw_framebuffer(GLuint name) {
  if (draw_framebuffer_ == name) return;
  draw_framebuffer_ = name;
  ++statistics_.framebuffer_binding_changes;
  gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
}

// Call this before a framebuffer is deleted. GL falls back to 0 when a bound one is deleted, and a
// stale name here would make the cache skip the bind of a new framebuffer that is given the same
// name.
void GlStateCache::unbind_framebuffer_if_bound(GLuint name) {
  if (read_framebuffer_ == name) set_read_framebuffer(0);
  if (draw_framebuffer_ == name) set_draw_framebuffer(0);
}

void GlStateCache::set_viewport(IRect v) {
  if (viewport_ == v) return;
  viewport_ = v;
  gl_.glViewport(v.x, v.y, v.w, v.h);
}

void GlStateCache::set_color_write(ColorMask mask) {
  if (color_write_ == mask) return;
  color_write_ = mask;
  gl_.glColorMask(mask.red, mask.green, mask.blue, mask.alpha);
}

void GlStateCache::set_depth_write(bool enabled) {
  if (depth_write_ == enabled) return;
  depth_write_ = enabled;
  gl_.glDepthMask(enabled);
}

// The mask lives in stencil_op_, the same field apply_draw_parameters compares, so a mask set here
// for a clear is put right by the next draw that wants another. glClear obeys this mask, as it
// does the colour and depth write masks.
void GlStateCache::set_stencil_mask(std::uint32_t mask) {
  if (stencil_op_.write_mask == mask) return;
  stencil_op_.write_mask = mask;
  gl_.glStencilMask(mask);
}

void GlStateCache::set_scissor_test(bool enabled) {
  if (scissor_test_enabled_ == enabled) return;
  scissor_test_enabled_ = enabled;
  if (enabled)
    gl_.glEnable(GL_SCISSOR_TEST);
  else
    gl_.glDisable(GL_SCISSOR_TEST);
}

void GlStateCache::set_clear_color(Rgba8 c) {
  if (clear_color_ == c) return;
  clear_color_ = c;
  // Maps bytes 0 to 255 onto 0.0 to 1.0, so 51 becomes 0.2.
  gl_.glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

void GlStateCache::set_clear_depth(float depth) {
  // A difference of no more than the float epsilon counts as unchanged. The negated test also
  // returns for a NaN depth, since a comparison with NaN is false, so NaN never reaches the driver
  // or the cache.
  if (!(std::fabs(clear_depth_ - depth) > std::numeric_limits<float>::epsilon())) return;
  clear_depth_ = depth;
  // ES has only the float form, and desktop GL gained it late, so a context without it takes the
  // double form.
  if (gl_.available(GlReq::ClearDepthf))
    gl_.glClearDepthf(depth);
  else
    gl_.glClearDepth(depth);
}

void GlStateCache::set_clear_stencil(std::int32_t stencil) {
  if (clear_stencil_ == stencil) return;
  clear_stencil_ = stencil;
  gl_.glClearStencil(stencil);
}

void GlStateCache::set_program(GLuint program) {
  if (program_ == program) return;
  program_ = program;
  ++statistics_.program_binding_changes;
  gl_.glUseProgram(program);
}

void GlStateCache::set_vertex_array(GLuint vao) {
  if (vertex_array_ == vao) return;
  vertex_array_ = vao;
  ++statistics_.vertex_array_binding_changes;
  gl_.glBindVertexArray(vao);
}

// An empty optional switches its test off but leaves the function in the cache and in GL. A later
// draw with the same function then needs only the glEnable.
void GlStateCache::apply_draw_parameters(const DrawParameters& p) {
  if (p.blend) {
    if (p.blend->func != blend_func_) {
      blend_func_ = p.blend->func;
      gl_.glBlendFuncSeparate(to_gl(blend_func_.sfactor), to_gl(blend_func_.dfactor),
                              to_gl(blend_func_.alpha_sfactor), to_gl(blend_func_.alpha_dfactor));
    }
    if (p.blend->equation != blend_equation_) {
      blend_equation_ = p.blend->equation;
      gl_.glBlendEquationSeparate(to_gl(blend_equation_.rgb), to_gl(blend_equation_.alpha));
    }
    if (!blend_enabled_) {
      blend_enabled_ = true;
      // Only switching blending on or off is counted; a new function or equation is sent without
      // raising the figure.
      ++statistics_.blend_state_changes;
      gl_.glEnable(GL_BLEND);
    }
  } else if (blend_enabled_) {
    blend_enabled_ = false;
    ++statistics_.blend_state_changes;
    gl_.glDisable(GL_BLEND);
  }

  if (p.depth_test) {
    if (*p.depth_test != depth_func_) {
      depth_func_ = *p.depth_test;
      gl_.glDepthFunc(to_gl(depth_func_));
    }
    if (!depth_test_enabled_) {
      depth_test_enabled_ = true;
      gl_.glEnable(GL_DEPTH_TEST);
    }
  } else if (depth_test_enabled_) {
    depth_test_enabled_ = false;
    gl_.glDisable(GL_DEPTH_TEST);
  }

  // Sent even when the depth test is off. GL writes no depth without the test, yet the mask still
  // governs glClear.
  set_depth_write(p.depth_write);
  set_color_write(p.color_write);

  if (p.stencil_test) {
    if (!stencil_test_enabled_) {
      stencil_test_enabled_ = true;
      gl_.glEnable(GL_STENCIL_TEST);
    }
    if (*p.stencil_test != stencil_func_) {
      stencil_func_ = *p.stencil_test;
      gl_.glStencilFunc(to_gl(stencil_func_.func), static_cast<GLint>(stencil_func_.ref_value),
                        stencil_func_.mask);
    }
  } else if (stencil_test_enabled_) {
    stencil_test_enabled_ = false;
    gl_.glDisable(GL_STENCIL_TEST);
  }

  // The actions and the write mask are compared apart because GL sets them with separate calls.
  // Both are kept up to date even when the stencil test is off.
  const StencilOp& op = p.stencil_op;
  if (op.fail != stencil_op_.fail || op.zfail != stencil_op_.zfail || op.zpass != stencil_op_.zpass) {
    stencil_op_.fail = op.fail;
    stencil_op_.zfail = op.zfail;
    stencil_op_.zpass = op.zpass;
    gl_.glStencilOp(to_gl(op.fail), to_gl(op.zfail), to_gl(op.zpass));
  }
  set_stencil_mask(op.write_mask);

  if (p.cull_face) {
    if (*p.cull_face != cull_face_) {
      cull_face_ = *p.cull_face;
      gl_.glCullFace(to_gl(cull_face_));
    }
    if (!cull_face_enabled_) {
      cull_face_enabled_ = true;
      gl_.glEnable(GL_CULL_FACE);
    }
  } else if (cull_face_enabled_) {
    cull_face_enabled_ = false;
    gl_.glDisable(GL_CULL_FACE);
  }

  if (p.scissor_box) {
    set_scissor_test(true);
    const ScissorBox& b = *p.scissor_box;
    // The box itself is not remembered, so it goes out for each call that has one; only the switch
    // is cached.
    gl_.glScissor(b.x, b.y, b.width, b.height);
  } else {
    set_scissor_test(false);
  }
}

void GlStateCache::set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) {
  // ES has no polygon modes at all.
  if (kind_ == GlKind::OpenGLES) return;
  // Only the faces the caller names are compared. If both are filled and the front is to become
  // lines, the front differs and the call goes out; asking for lines on the back afterwards sends
  // nothing.
  bool differs = false;
  if (face != PolygonFace::Back) differs |= fill_front_ != mode;
  if (face != PolygonFace::Front) differs |= fill_back_ != mode;
  if (!differs) return;
  // A core context accepts only GL_FRONT_AND_BACK, so both faces take the mode and the cache
  // records both to stay true.
  fill_front_ = fill_back_ = mode;
  gl_.glPolygonMode(GL_FRONT_AND_BACK, to_gl(mode));
}

// Binds without comparing; set_texture has already done that and updated the slot.
void GlStateCache::send_texture(std::uint32_t unit, GLenum target, GLuint texture) {
  // glBindTexture acts on the active unit, so the unit must be switched first, or the texture
  // would land on whichever unit was used last.
  if (active_unit_ != unit) {
    active_unit_ = unit;
    gl_.glActiveTexture(GL_TEXTURE0 + unit);
  }
  gl_.glBindTexture(target, texture);
  ++statistics_.texture_binding_changes;
}

// Leaves at most one target bound on a unit by clearing the others. If unit 3 holds 2D texture 7
// and cube map 9 is set, the 2D slot is sent 0 and then the cube slot 9, which counts as two
// binding changes. Passing texture 0 empties the whole unit.
void GlStateCache::set_texture(std::uint32_t unit, GLenum target, GLuint texture) {
  // Checked before units_ is indexed, as a larger index would reach past the array.
  if (unit >= TEXTURE_UNIT_COUNT) fatal("Texture unit index out of range!");
  for (TextureSlot& slot : units_[unit]) {
    if (slot.target == target) {
      if (slot.texture != texture) {
        slot.texture = texture;
        send_texture(unit, target, texture);
      }
    } else if (slot.texture != 0) {
      slot.texture = 0;
      send_texture(unit, slot.target, 0);
    }
  }
}

// Returns the lowest unit whose slots are all 0, or nothing when every unit is taken. It reserves
// nothing: the same unit is returned again until a texture is set on it.
std::optional<std::uint32_t> GlStateCache::free_texture_unit() const {
  for (std::uint32_t i = 0; i < TEXTURE_UNIT_COUNT; ++i) {
    bool empty = true;
    for (const TextureSlot& slot : units_[i]) empty &= slot.texture == 0;
    if (empty) return i;
  }
  return std::nullopt;
}

// For a deleted texture: GL itself resets that texture's bindings in the current context to 0, so
// only the record has to follow. Without this, a new texture that is given the same name would
// look bound already and never be sent.
void GlStateCache::forget_texture(GLuint texture) {
  for (auto& unit : units_)
    for (TextureSlot& slot : unit)
      if (slot.texture == texture) slot.texture = 0;
}

void GlStateCache::set_sampler(std::uint32_t unit, GLuint sampler) {
  // Units beyond the tracked range are still bound, but with a driver call each time, as there is
  // no record to compare with.
  if (unit < TEXTURE_UNIT_COUNT) {
    if (samplers_[unit] == sampler) return;
    samplers_[unit] = sampler;
  }
  gl_.glBindSampler(unit, sampler);
}

// Records a sampler without binding it, for a binding the driver already has. Units outside the
// range are ignored, in line with set_sampler, which does not track them either.
void GlStateCache::note_sampler(std::uint32_t unit, GLuint sampler) {
  if (unit < TEXTURE_UNIT_COUNT) samplers_[unit] = sampler;
}

// The sampler's counterpart of forget_texture: GL puts 0 on the units that held a deleted sampler,
// and a reused name must not pass for a current binding.
void GlStateCache::forget_sampler(GLuint sampler) {
  for (GLuint& bound : samplers_)
    if (bound == sampler) bound = 0;
}

}  // namespace tesmo::gl
