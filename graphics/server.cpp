/*
 * Holds the out-of-line parts of the server's helper types: a text form of its limits, the
 * difference of two counter snapshots, and the closing of a debug group.
 */
#include "graphics/server.hpp"

#include <fmt/format.h>

namespace tesmo {

std::string ServerCapabilities::debug_string() const {
  return fmt::format(
      "ServerCapabilities {{ max_uniform_block_size: {}, uniform_buffer_offset_alignment: {}, "
      "max_lod_bias: {} }}",
      max_uniform_block_size, uniform_buffer_offset_alignment, max_lod_bias);
}

PipelineStatistics PipelineStatistics::operator-(const PipelineStatistics& e) const {
  // Filled by position, so the order must match the struct's fields. The counters are unsigned: 3
  // - 5 wraps around.
  return {texture_binding_changes - e.texture_binding_changes,
          reserved_changes - e.reserved_changes,
          vertex_array_binding_changes - e.vertex_array_binding_changes,
          blend_state_changes - e.blend_state_changes,
          framebuffer_binding_changes - e.framebuffer_binding_changes,
          program_binding_changes - e.program_binding_changes};
}

ScopedDebugGroup::~ScopedDebugGroup() {
  // A moved-from guard holds an empty reference, so a group is popped once.
  if (auto server = server_.lock()) server->pop_debug_group();
}

}  // namespace tesmo
