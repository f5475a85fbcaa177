// A glTF 2.0 document as the import reads it: the JSON form or the binary container, parsed and
// validated up front, so every index the import follows lies inside its list, every child has
// one parent and the node tree has no cycle. Only what the import uses is kept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tesmo::gltf {

enum class ComponentType : uint32_t {
  Byte = 5120,
  UnsignedByte = 5121,
  Short = 5122,
  UnsignedShort = 5123,
  UnsignedInt = 5125,
  Float = 5126,
};
size_t component_size(ComponentType type);

enum class AccessorType : uint8_t { Scalar, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4 };
size_t component_count(AccessorType type);

struct Buffer {
  std::optional<std::string> uri;
  uint64_t byte_length = 0;
};

struct BufferView {
  uint32_t buffer = 0;
  uint64_t byte_offset = 0;
  uint64_t byte_length = 0;
  std::optional<uint32_t> byte_stride;
};

struct Sparse {
  uint32_t count = 0;
  uint32_t indices_view = 0;
  uint64_t indices_offset = 0;
  ComponentType indices_type = ComponentType::UnsignedInt;
  uint32_t values_view = 0;
  uint64_t values_offset = 0;
};

struct Accessor {
  std::optional<uint32_t> buffer_view;
  uint64_t byte_offset = 0;
  ComponentType component_type = ComponentType::Float;
  bool normalized = false;
  uint32_t count = 0;
  AccessorType type = AccessorType::Scalar;
  std::optional<Sparse> sparse;
  // The first element of `max` when it is a number (unsigned, signed or floating point).
  std::optional<float> max_first;
};

struct Image {
  std::optional<std::string> uri;
  std::optional<uint32_t> buffer_view;
};

// Filters and wraps as their GL numbers; none when the file leaves them out.
struct Sampler {
  std::optional<uint32_t> mag_filter;
  std::optional<uint32_t> min_filter;
  uint32_t wrap_s = 10497;
  uint32_t wrap_t = 10497;
};

struct Texture {
  std::optional<uint32_t> sampler;
  uint32_t source = 0;
};

struct Material {
  std::optional<uint32_t> base_color_texture;
  std::optional<uint32_t> metallic_roughness_texture;
  std::optional<uint32_t> normal_texture;
  std::optional<uint32_t> occlusion_texture;
  std::optional<uint32_t> emissive_texture;
  // A component that is not a number reads as NaN.
  std::array<float, 4> base_color_factor{1.0f, 1.0f, 1.0f, 1.0f};
  float metallic_factor = 1.0f;
  float roughness_factor = 1.0f;
  std::array<float, 3> emissive_factor{0.0f, 0.0f, 0.0f};
  std::optional<float> emissive_strength;  // KHR_materials_emissive_strength
};

// The attributes the import reads; the others are validated and dropped.
struct Attributes {
  std::optional<uint32_t> position, normal, tangent, tex_coord0, joints0, weights0;
};

struct Primitive {
  Attributes attributes;
  std::optional<uint32_t> indices;
  std::optional<uint32_t> material;
  uint32_t mode = 4;
  std::vector<Attributes> targets;  // position, normal and tangent only
};

struct Mesh {
  std::vector<Primitive> primitives;
  std::vector<float> weights;
  // The mesh's extras written back as JSON (the parsed tree keeps no raw text).
  std::optional<std::string> extras;
  // extras.targetNames when extras is an object holding an array of strings there.
  std::optional<std::vector<std::string>> target_names;
};

struct Node {
  std::optional<std::string> name;
  std::optional<uint32_t> mesh;
  std::optional<uint32_t> skin;
  std::vector<uint32_t> children;
  std::optional<std::array<float, 16>> matrix;
  std::optional<std::array<float, 3>> translation;
  std::optional<std::array<float, 4>> rotation;  // x, y, z, w
  std::optional<std::array<float, 3>> scale;
};

struct Skin {
  std::optional<uint32_t> inverse_bind_matrices;
  std::vector<uint32_t> joints;
};

struct AnimationChannel {
  uint32_t sampler = 0;
  std::optional<uint32_t> node;
  std::string path;  // "translation", "rotation", "scale", "weights"
};

struct AnimationSampler {
  uint32_t input = 0;
  uint32_t output = 0;
  std::string interpolation = "LINEAR";
};

struct Animation {
  std::optional<std::string> name;
  std::vector<AnimationChannel> channels;
  std::vector<AnimationSampler> samplers;
};

struct Document {
  std::vector<Buffer> buffers;
  std::vector<BufferView> buffer_views;
  std::vector<Accessor> accessors;
  std::vector<Image> images;
  std::vector<Sampler> samplers;
  std::vector<Texture> textures;
  std::vector<Material> materials;
  std::vector<Mesh> meshes;
  std::vector<Node> nodes;
  std::vector<Skin> skins;
  std::vector<Animation> animations;
  // The binary container's BIN chunk, when it has one.
  std::optional<std::span<const uint8_t>> embedded;
};

// JSON nesting deeper than this is refused before it is built.
inline constexpr size_t MAX_JSON_DEPTH = 64;

// Parses either form: bytes that begin with "glTF" are a binary container (version 2, chunk
// lengths checked against the bytes), anything else is JSON text. The embedded chunk is a view
// into `bytes`. Errors are the reader's messages; nothing throws out of it.
Result<Document, std::string> parse_document(std::span<const uint8_t> bytes);

}  // namespace tesmo::gltf
