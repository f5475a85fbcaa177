// Geometry buffers: vertex buffers with their attribute layouts and one element buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphics/gpu_buffer.hpp"

namespace tesmo {

enum class ElementKind : std::uint8_t { Triangle, Line, Point };
enum class AttributeKind : std::uint8_t { Float, UnsignedByte, UnsignedShort, UnsignedInt };

std::uint32_t indices_per_element(ElementKind kind);
std::uint32_t attribute_component_size(AttributeKind kind);

struct AttributeDefinition {
  std::uint32_t location = 0;
  AttributeKind kind = AttributeKind::Float;
  std::uint64_t component_count = 1;  // 1 to 4
  bool normalized = false;
  std::uint32_t divisor = 0;  // 0: per vertex; n: once every n instances
};

// The bytes are a view, so the memory behind them must live for as long as the descriptor is read.
// An absent value is distinct from a present but empty span.
struct VertexBufferData {
  std::uint64_t element_size = 0;  // bytes per vertex, the stride
  std::optional<std::span<const std::uint8_t>> bytes;
};

// Attributes carry no offset of their own, so their order gives it: three Float components
// followed by four UnsignedByte ones start at bytes 0 and 12 and fill a stride of 16.
struct VertexBufferDescriptor {
  BufferUsage usage = BufferUsage::StaticDraw;
  std::vector<AttributeDefinition> attributes;  // in the order they lie in a vertex
  VertexBufferData data;
};

using TriangleIndices = std::array<std::uint32_t, 3>;
using LineIndices = std::array<std::uint32_t, 2>;

// Indices are grouped by element, so a span of two triangles holds six of them. The factories
// below fill just the span that matches kind and leave the others empty; the spans own nothing.
struct ElementsDescriptor {
  ElementKind kind = ElementKind::Triangle;
  std::span<const TriangleIndices> triangles;
  std::span<const LineIndices> lines;
  std::span<const std::uint32_t> points;

  static ElementsDescriptor of_triangles(std::span<const TriangleIndices> t) {
    return {ElementKind::Triangle, t, {}, {}};
  }
  static ElementsDescriptor of_lines(std::span<const LineIndices> l) {
    return {ElementKind::Line, {}, l, {}};
  }
  static ElementsDescriptor of_points(std::span<const std::uint32_t> p) {
    return {ElementKind::Point, {}, {}, p};
  }
};

struct GeometryBufferDescriptor {
  std::string name;
  std::vector<VertexBufferDescriptor> buffers;
  ElementsDescriptor elements;
  BufferUsage usage = BufferUsage::StaticDraw;  // of the element buffer
};

// The virtual destructor lets a back end's object be destroyed through this type. Index data
// arrives as whole triangles or lines, so a partial element cannot be passed.
class GeometryBuffer {
 public:
  virtual ~GeometryBuffer() = default;

  virtual void set_buffer_data(std::uint64_t buffer_index, std::span<const std::uint8_t> bytes) = 0;
  virtual std::uint64_t element_count() const = 0;
  virtual void set_triangles(std::span<const TriangleIndices> triangles) = 0;
  virtual void set_lines(std::span<const LineIndices> lines) = 0;
  virtual void set_points(std::span<const std::uint32_t> points) = 0;
};

}  // namespace tesmo
