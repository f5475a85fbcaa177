// Drawing one pass of a built-in definition through the graphics server, for pixel tests of what
// the shaders compute. Property groups are packed by the std140 rules the back end declares them
// with, starting from the definition's defaults; textures the test does not give are 1x1 images
// of their fallback colour.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/frame_buffer.hpp"
#include "graphics/geometry_buffer.hpp"
#include "graphics/server.hpp"
#include "material/shader/definition.hpp"

namespace tesmo::test {

// The std140 bytes of one property group.
class UniformBlock {
 public:
  explicit UniformBlock(std::span<const ShaderProperty> properties);

  // Components of element `element` of a member: a scalar or vector, or a matrix column after
  // column. Misnamed members and out-of-range elements fail the test.
  void set(std::string_view member, std::span<const float> components, std::size_t element = 0);
  void set(std::string_view member, std::initializer_list<float> components, std::size_t element = 0) {
    set(member, std::span<const float>(components.begin(), components.size()), element);
  }
  void set_int(std::string_view member, std::int32_t value, std::size_t element = 0);
  void set_bool(std::string_view member, bool value) { set_int(member, value ? 1 : 0); }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  struct Member {
    std::size_t offset = 0;
    std::size_t element_stride = 0;  // arrays
    std::size_t column_stride = 0;   // matrices: 16; else 0
    std::size_t rows = 1;            // components per column
    std::size_t columns = 1;
    std::size_t count = 1;           // array length; 1 otherwise
  };
  Member* find(std::string_view member, std::size_t element);
  void put(std::size_t offset, const void* data);

  std::map<std::string, Member, std::less<>> members_;
  std::vector<std::uint8_t> bytes_;
};

std::shared_ptr<GpuTexture> make_texture(GraphicsServer& server, GpuTextureKind kind,
                                         PixelKind pixel, std::span<const std::uint8_t> data);

// A triangle list with one interleaved float vertex buffer.
std::shared_ptr<GeometryBuffer> make_geometry(GraphicsServer& server,
                                              std::vector<AttributeDefinition> attributes,
                                              std::span<const float> vertices,
                                              std::span<const TriangleIndices> triangles);

class PassDrawing {
 public:
  // Fails the test when the pass is missing or does not build.
  PassDrawing(GraphicsServer& server, const ShaderDefinition& definition, std::string_view pass);

  bool ok() const { return program_ != nullptr; }
  UniformBlock& group(std::string_view name);
  void set_texture(std::string_view name, std::shared_ptr<GpuTexture> texture);

  Result<DrawCallStatistics, FrameworkError> draw(GpuFrameBuffer& target, const GeometryBuffer& geometry,
                                                  IRect viewport, const DrawParameters& params);

 private:
  GraphicsServer& server_;
  const ShaderDefinition& definition_;
  std::shared_ptr<GpuProgram> program_;
  std::shared_ptr<GpuSampler> sampler_;
  std::map<std::string, UniformBlock, std::less<>> groups_;
  std::map<std::string, std::shared_ptr<GpuTexture>, std::less<>> textures_;
};

}  // namespace tesmo::test
