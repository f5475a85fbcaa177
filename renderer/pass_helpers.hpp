// Private to the renderer's sources and tests: what most of the frame's passes share. A built-in
// shader's "Primary" pass drawn with its bindings, the full-screen pass's state, the depth and
// colour textures of a frame buffer the renderer made, the views of shadow maps and cube faces
// and the cube faces' projection, a matrix's inverse or zeros, and the linear value of an
// eight-bit colour.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/color.hpp"
#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/frame_buffer.hpp"
#include "graphics/pipeline_state.hpp"
#include "renderer/cache/material_binding.hpp"
#include "renderer/statistics.hpp"

namespace tesmo::pass_helpers {

// (c / 255)^2.2 for red, green and blue, clamped to [0, 1]; alpha a / 255: the colour the
// lighting passes and the decals compute with.
Vector4 linear_color(const Color& color);

// The inverse, or all zeros for a matrix that has none.
Matrix4 inverse_or_zero(const Matrix4& m);

// A full-screen pass's state: no culling, depth or stencil test, no depth write, no blending;
// callers add the depth or stencil test or the blending their pass needs.
DrawParameters full_screen_parameters();

// The view whose rows are the axes x, y and z, with `eye` at the origin.
Matrix4 view_from_axes(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& eye);

// The projection of a cube face: 90 degrees, aspect 1, OpenGL depth.
Matrix4 cube_face_projection(float z_near, float z_far);

// A frame buffer the renderer made with these attachments; one without them stops the program.
std::shared_ptr<GpuTexture> depth_texture_of(const GpuFrameBuffer& frame_buffer);
std::shared_ptr<GpuTexture> color_texture_of(const GpuFrameBuffer& frame_buffer, std::size_t index);

NamedProperty property(std::string_view name, PropertyRef value);
NamedBinding texture(std::string_view name, std::shared_ptr<GpuTexture> texture, std::shared_ptr<GpuSampler> sampler);

// The draw parameters of a built-in shader's "Primary" pass.
DrawParameters primary_parameters(const ProgramSet& shader);

// The "Primary" pass of a built-in shader with the bindings (sorted here) and "properties" (the
// group, sorted here too); one draw call counted.
Result<RenderPassStatistics, FrameworkError> draw_primary(const ProgramSet& shader, GpuFrameBuffer& frame_buffer,
                                                          const GeometryBuffer& geometry, IRect viewport,
                                                          std::vector<NamedBinding> textures,
                                                          std::vector<NamedProperty> properties,
                                                          UniformBufferCache& uniform_buffer_cache,
                                                          ElementRange range = ElementRange::all(),
                                                          const DrawParameters* draw_parameters = nullptr);

}  // namespace tesmo::pass_helpers
