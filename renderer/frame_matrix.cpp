/*
 * Builds the matrices that place a unit quad over a viewport, and tells whether a texture can be
 * read texel for texel there.
 */
#include "renderer/frame_matrix.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "core/fatal.hpp"
#include "graphics/gpu_texture.hpp"

namespace tesmo {

Matrix4 make_orthographic(const IRect& viewport) {
  if (viewport.w == 0) fatal("The left corner must not be equal to the right corner.");
  if (viewport.h == 0) fatal("The top corner must not be equal to the bottom corner.");
  const float w = static_cast<float>(viewport.w), h = static_cast<float>(viewport.h);
  // At 800 x 600 the quad corner (1, 1) is scaled to (800, 600) and projected to (1, -1). The zero
  // z scale drops the quad's own depth.
  return glm::ortho(0.0f, w, h, 0.0f, -1.0f, 1.0f) * glm::scale(Matrix4(1.0f), Vector3(w, h, 0.0f));
}

Matrix4 make_orthographic_at_depth(const IRect& viewport, float depth) {
  Matrix4 m = make_orthographic(viewport);
  // glm indexes columns first, so this is the z translation. It was 0 for the range -1 to 1, so
  // nothing is lost by overwriting it.
  m[3][2] = depth;
  return m;
}

bool reads_texel_centres(const IRect& viewport, const GpuTexture& texture) {
  const GpuTextureKind kind = texture.kind();
  if (kind.type != GpuTextureKind::Type::Rectangle) return false;
  // Negative sizes must go before the casts below, which would turn them into huge unsigned
  // values.
  if (viewport.x != 0 || viewport.y != 0 || viewport.w <= 0 || viewport.h <= 0) return false;
  if (static_cast<std::uint64_t>(viewport.w) != kind.width || static_cast<std::uint64_t>(viewport.h) != kind.height)
    return false;
  switch (texture.pixel_kind()) {
    case PixelKind::R8:
    case PixelKind::RG8:
    case PixelKind::RGB8:
    case PixelKind::RGBA8:
    case PixelKind::BGR8:
    case PixelKind::BGRA8: return true;
    default: return false;
  }
}

}  // namespace tesmo
