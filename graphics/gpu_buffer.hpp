// GPU buffers: vertices, indices, uniform data and pixel transfers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"
#include "graphics/error.hpp"

namespace tesmo {

enum class BufferKind : std::uint8_t { Vertex, Index, Uniform, PixelRead, PixelWrite };

enum class BufferUsage : std::uint8_t {
  StreamDraw,
  StreamRead,
  StreamCopy,
  StaticDraw,
  StaticRead,
  StaticCopy,
  DynamicDraw,
  DynamicRead,
  DynamicCopy,
};

struct GpuBufferDescriptor {
  std::string name;
  std::uint64_t size = 0;  // 0 creates the buffer without storage
  BufferKind kind = BufferKind::Vertex;
  BufferUsage usage = BufferUsage::StaticDraw;  // kept for every re-allocation
};

class GpuBuffer {
 public:
  virtual ~GpuBuffer() = default;

  virtual BufferUsage usage() const = 0;
  virtual BufferKind kind() const = 0;
  // Current size in bytes; grows on writes, never shrinks.
  virtual std::uint64_t size() const = 0;
  // Replaces the content from offset 0, growing the buffer to fit. Empty data does nothing.
  virtual Result<void, FrameworkError> write_data(std::span<const std::uint8_t> data) = 0;
  // Copies the first destination-length bytes. A destination longer than the buffer is misuse.
  virtual Result<void, FrameworkError> read_data(std::span<std::uint8_t> destination) = 0;
};

}  // namespace tesmo
