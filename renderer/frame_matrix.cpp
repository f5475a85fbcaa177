#include "renderer/frame_matrix.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "core/fatal.hpp"

namespace tesmo {

Matrix4 make_orthographic(const IRect& viewport) {
  if (viewport.w == 0) fatal("The left corner must not be equal to the right corner.");
  if (viewport.h == 0) fatal("The top corner must not be equal to the bottom corner.");
  const float w = static_cast<float>(viewport.w), h = static_cast<float>(viewport.h);
  return glm::ortho(0.0f, w, h, 0.0f, -1.0f, 1.0f) * glm::scale(Matrix4(1.0f), Vector3(w, h, 0.0f));
}

}  // namespace tesmo
