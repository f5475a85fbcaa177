#include "scene/mesh/surface_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "scene/mesh/surface_data.hpp"
#include "texture/height.hpp"
#include "texture/texture_data.hpp"

namespace tesmo {

namespace {

const VertexAttribute* first_attribute(const VertexBuffer& vertices, VertexAttributeUsage usage) {
  for (const VertexAttribute& a : vertices.layout())
    if (a.usage == usage) return &a;
  return nullptr;
}

template <class T>
float unsigned_component(const uint8_t* at, bool normalized) {
  T v;
  std::memcpy(&v, at, sizeof v);
  const float value = static_cast<float>(v);
  return normalized ? value / static_cast<float>(std::numeric_limits<T>::max()) : value;
}

// An attribute of one vertex as the vertex stage receives it into a vec4: integers converted to
// float (divided by their largest value where normalised), and the components the buffer does
// not hold, or all four for an attribute it does not hold, as in (0, 0, 0, 1).
Vector4 stage_input(const uint8_t* vertex, const VertexAttribute* attribute) {
  Vector4 out(0.0f, 0.0f, 0.0f, 1.0f);
  if (!attribute) return out;
  const uint8_t* at = vertex + attribute->offset;
  const size_t step = data_type_size(attribute->data_type);
  for (int c = 0; c < std::min<int>(attribute->size, 4); ++c, at += step) {
    switch (attribute->data_type) {
      case VertexAttributeDataType::F32:
        std::memcpy(&out[c], at, 4);
        break;
      case VertexAttributeDataType::U32:
        out[c] = unsigned_component<uint32_t>(at, attribute->normalized);
        break;
      case VertexAttributeDataType::U16:
        out[c] = unsigned_component<uint16_t>(at, attribute->normalized);
        break;
      case VertexAttributeDataType::U8:
        out[c] = unsigned_component<uint8_t>(at, attribute->normalized);
        break;
    }
  }
  return out;
}

// The slot the stage reads for an index: truncated to an integer and clamped to the block.
size_t bone_slot(float index) {
  constexpr float LAST = static_cast<float>(SKIN_BONE_SLOTS - 1);
  if (!(index > 0.0f)) return 0;  // NaN too: the clamp of an undefined conversion, taken as the first
  if (index >= LAST) return SKIN_BONE_SLOTS - 1;
  return static_cast<size_t>(index);
}

// Per layer, the box of the position offsets the stage fetches for the buffer's vertices: vertex
// v's offset is the first of its three texels, at linear texel 3 v of the layer.
std::vector<AxisAlignedBoundingBox> offset_boxes(const BlendShapesContainer& container, uint32_t vertex_count) {
  std::vector<AxisAlignedBoundingBox> boxes;
  if (!container.blend_shape_storage) return boxes;
  auto ref = container.blend_shape_storage->data_ref();
  if (!ref.header().state.is_ok()) return boxes;
  const Texture& texture = ref.get();
  const auto* volume = texture.kind.get_if<TextureKind::Volume>();
  if (!volume || texture.pixel_kind != TexturePixelKind::RGB16F) return boxes;
  const uint64_t layer = uint64_t{volume->width} * volume->height;
  const std::vector<uint8_t>& bytes = texture.bytes.bytes;
  constexpr size_t TEXEL = 6;
  boxes.resize(volume->depth);
  for (uint32_t s = 0; s < volume->depth; ++s) {
    AxisAlignedBoundingBox& box = boxes[s];
    box.add_point(Vector3(0.0f));
    for (uint64_t v = 0; v < vertex_count && 3 * v < layer; ++v) {
      const uint64_t at = (s * layer + 3 * v) * TEXEL;
      if (at + TEXEL > bytes.size()) break;
      uint16_t half[3];
      std::memcpy(half, bytes.data() + at, TEXEL);
      box.add_point(Vector3(half_to_float(half[0]), half_to_float(half[1]), half_to_float(half[2])));
    }
  }
  return boxes;
}

std::shared_ptr<const SurfaceBounds> work_out(const SurfaceData& data) {
  auto bounds = std::make_shared<SurfaceBounds>();
  const VertexBuffer& vertices = data.vertex_buffer;
  bounds->vertex_modifications = vertices.modifications_counter();
  bounds->vertex_count = vertices.vertex_count();
  bounds->vertex_bytes = vertices.raw_data().data();
  if (data.blend_shapes_container && data.blend_shapes_container->blend_shape_storage)
    bounds->shape_storage = data.blend_shapes_container->blend_shape_storage->untyped().block().get();

  const VertexAttribute* position = nullptr;
  for (const VertexAttribute& a : vertices.layout()) {
    if (a.usage == VertexAttributeUsage::Position && a.byte_size() == 12) {
      position = &a;
      break;
    }
  }
  if (position) {
    const VertexAttribute* weights = first_attribute(vertices, VertexAttributeUsage::BoneWeight);
    const VertexAttribute* indices = first_attribute(vertices, VertexAttributeUsage::BoneIndices);
    const uint8_t* bytes = vertices.raw_data().data();
    for (uint32_t v = 0; v < vertices.vertex_count(); ++v) {
      const uint8_t* vertex = bytes + size_t{v} * vertices.vertex_size();
      Vector3 p;
      std::memcpy(&p[0], vertex + position->offset, 12);
      bounds->positions.add_point(p);
      const Vector4 w = stage_input(vertex, weights);
      const Vector4 index = stage_input(vertex, indices);
      for (int k = 0; k < 4; ++k) {
        // A bone of no weight adds nothing to where the vertex is drawn.
        if (!(w[k] > 0.0f)) continue;
        const size_t slot = bone_slot(index[k]);
        if (bounds->bone_slots.size() <= slot) bounds->bone_slots.resize(slot + 1);
        bounds->bone_slots[slot].add_point(p);
      }
    }
  }
  if (data.blend_shapes_container)
    bounds->shape_offsets = offset_boxes(*data.blend_shapes_container, vertices.vertex_count());
  return bounds;
}

bool still_holds(const SurfaceBounds& bounds, const SurfaceData& data) {
  const void* storage = data.blend_shapes_container && data.blend_shapes_container->blend_shape_storage
                            ? data.blend_shapes_container->blend_shape_storage->untyped().block().get()
                            : nullptr;
  return bounds.vertex_modifications == data.vertex_buffer.modifications_counter() &&
         bounds.vertex_count == data.vertex_buffer.vertex_count() &&
         bounds.vertex_bytes == data.vertex_buffer.raw_data().data() && bounds.shape_storage == storage;
}

}  // namespace

const SurfaceBounds& surface_bounds(const SurfaceData& data) {
  if (!data.bounds_cache || !still_holds(*data.bounds_cache, data)) data.bounds_cache = work_out(data);
  return *data.bounds_cache;
}

AxisAlignedBoundingBox blend_shape_reach(const SurfaceBounds& bounds, std::span<const float> weights) {
  AxisAlignedBoundingBox reach;
  reach.min = reach.max = Vector3(0.0f);
  const size_t count = std::min(weights.size(), bounds.shape_offsets.size());
  for (size_t s = 0; s < count; ++s) {
    const AxisAlignedBoundingBox& offsets = bounds.shape_offsets[s];
    for (int i = 0; i < 3; ++i) {
      const float a = weights[s] * offsets.min[i], b = weights[s] * offsets.max[i];
      reach.min[i] += std::min(a, b);
      reach.max[i] += std::max(a, b);
    }
  }
  return reach;
}

}  // namespace tesmo
