// Two small public helpers kept with the lighting stage: the look-at view of a camera, which the
// spot shadows, the point shadows' faces and the environment's cube faces are drawn with, and a
// frame buffer of the kind the bloom blur draws into (the bloom makes its own with
// create_hdr_frame_buffer).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/math/types.hpp"
#include "core/result.hpp"
#include "graphics/error.hpp"
#include "graphics/fwd.hpp"

namespace tesmo {

// The right-handed view of a camera at `eye` looking at `target`. Callers pass axes of non-zero
// length; degenerate ones give non-finite values.
Matrix4 look_at_view_matrix(const Vector3& eye, const Vector3& target, const Vector3& up);

// A frame buffer of one RGBA16F colour target of the given size, named `name`, without depth:
// what the bloom blur draws into.
Result<std::shared_ptr<GpuFrameBuffer>, FrameworkError> create_blur_frame_buffer(GraphicsServer& server,
                                                                                 std::string_view name,
                                                                                 std::uint64_t width,
                                                                                 std::uint64_t height);

}  // namespace tesmo
