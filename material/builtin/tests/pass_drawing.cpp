/*
 * Packs shader property values into std140 bytes and draws one pass with them. Constructing a
 * PassDrawing builds the program, then gives each resource a UniformBlock holding its defaults or
 * a one-texel texture. A test changes these through group and set_texture, and draw uploads the
 * blocks as they stand at that moment. Wrong names are recorded as test failures instead of
 * stopping the run. PassDrawing keeps references to the server and the definition, so both must
 * outlive it.
 */
#include "material/builtin/tests/pass_drawing.hpp"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tesmo::test {

// A vector's or matrix's floats in storage order (matrices column after column).
template <class V>
std::span<const float> components(const V& value) {
  // The span points into `value` and must not outlive it. The count comes from the size, so a
  // three-component vector gives 3; this holds only for types made of nothing but floats.
  return {glm::value_ptr(value), sizeof value / sizeof(float)};
}

namespace {

namespace p = shader_property;

// Rounds up to a multiple of `alignment`, which must not be zero: 20 aligned to 16 gives 35 / 16 *
// 16 = 32, and 32 stays 32.
std::size_t align_up(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

struct Shape {
  std::size_t rows = 1;
  std::size_t columns = 1;
  bool is_array = false;
  std::size_t count = 1;
};

// Kinds that match none of the tests below keep one row and one column, which is right for floats,
// integers, bools and arrays of them.
template <class K>
Shape shape_of(const K& kind) {
  Shape s;
  // Having a max_len marks a kind as an array. The count is this declared capacity, not the number
  // of default values, so later members keep their offsets however many elements are given.
  if constexpr (requires { kind.max_len; }) {
    s.is_array = true;
    s.count = static_cast<std::size_t>(kind.max_len);
  }
  using T = std::decay_t<K>;
  if constexpr (std::is_same_v<T, p::Vector2> || std::is_same_v<T, p::Vector2Array>) s.rows = 2;
  if constexpr (std::is_same_v<T, p::Vector3> || std::is_same_v<T, p::Vector3Array>) s.rows = 3;
  if constexpr (std::is_same_v<T, p::Vector4> || std::is_same_v<T, p::Vector4Array> ||
                std::is_same_v<T, p::Color>)
    s.rows = 4;
  if constexpr (std::is_same_v<T, p::Matrix2> || std::is_same_v<T, p::Matrix2Array>) s.rows = s.columns = 2;
  if constexpr (std::is_same_v<T, p::Matrix3> || std::is_same_v<T, p::Matrix3Array>) s.rows = s.columns = 3;
  if constexpr (std::is_same_v<T, p::Matrix4> || std::is_same_v<T, p::Matrix4Array>) s.rows = s.columns = 4;
  return s;
}

// These kinds must be stored as integers. Written as a float, 1 would have the bits 0x3F800000,
// which an integer member reads as 1065353216.
template <class T>
constexpr bool IS_INTEGER = std::is_same_v<T, p::Int> || std::is_same_v<T, p::IntArray> ||
                            std::is_same_v<T, p::UInt> || std::is_same_v<T, p::UIntArray> ||
                            std::is_same_v<T, p::Bool>;

}  // namespace

// Works in two passes: the first places the members and fixes the block's size, the second writes
// the defaults through set and set_int, which need both.
UniformBlock::UniformBlock(std::span<const ShaderProperty> properties) {
  std::size_t offset = 0;
  for (const ShaderProperty& property : properties) {
    const Shape s = std::visit([](const auto& kind) { return shape_of(kind); }, property.kind);
    Member m;
    m.rows = s.rows;
    m.columns = s.columns;
    m.count = s.count;
    // Three-component vectors align to 16 but take up only 12 bytes. A float after a Vector3 at 0
    // therefore lands at 12, while a Vector3 after a float at 0 moves to 16.
    std::size_t alignment = s.rows == 1 ? 4 : s.rows == 2 ? 8 : 16;
    std::size_t size = s.rows * 4;
    // Each matrix column fills 16 bytes whatever its row count, so a Matrix3 takes 48 bytes and a
    // Matrix2 takes 32.
    if (s.columns > 1) {
      m.column_stride = 16;
      alignment = 16;
      size = 16 * s.columns;
    }
    // Array elements start on 16-byte steps even when they are smaller: four floats take 64 bytes,
    // not 16.
    if (s.is_array) {
      alignment = 16;
      m.element_stride = align_up(size, 16);
      size = m.element_stride * s.count;
    }
    m.offset = align_up(offset, alignment);
    offset = m.offset + size;
    members_.emplace(property.name, m);
  }
  // The block's size is rounded up to 16 bytes, so members ending at 20 give 32. A group with no
  // properties still gets 16 bytes, so its buffer is not empty.
  bytes_.assign(align_up(std::max<std::size_t>(offset, 16), 16), 0);

  // Start from the declared defaults, as the renderer does for values a material leaves unset.
  for (const ShaderProperty& property : properties) {
    std::visit(
        [&](const auto& kind) {
          using T = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<T, p::Color>) {
            set(property.name, {kind.r / 255.0f, kind.g / 255.0f, kind.b / 255.0f, kind.a / 255.0f});
          } else if constexpr (requires { kind.max_len; }) {
            // Stops at the shorter of the defaults and the capacity; elements without a default
            // stay zero.
            for (std::size_t i = 0; i < kind.value.size() && i < kind.max_len; ++i) {
              if constexpr (IS_INTEGER<T>)
                set_int(property.name, static_cast<std::int32_t>(kind.value[i]), i);
              else if constexpr (std::is_same_v<T, p::FloatArray>)
                set(property.name, {kind.value[i]}, i);
              else
                set(property.name, components(kind.value[i]), i);
            }
          } else if constexpr (IS_INTEGER<T>) {
            set_int(property.name, static_cast<std::int32_t>(kind.value));
          } else if constexpr (std::is_same_v<T, p::Float>) {
            set(property.name, {kind.value});
          } else {
            set(property.name, components(kind.value));
          }
        },
        property.kind);
  }
}

// Both setters go through this check before they write. Members that are not arrays have a count
// of 1, so only element 0 exists for them.
UniformBlock::Member* UniformBlock::find(std::string_view member, std::size_t element) {
  auto it = members_.find(member);
  if (it == members_.end()) {
    ADD_FAILURE() << "no member " << member;
    return nullptr;
  }
  if (element >= it->second.count) {
    ADD_FAILURE() << member << " has no element " << element;
    return nullptr;
  }
  return &it->second;
}

// Copies one four-byte word with its bits unchanged and no bounds check; callers pass offsets
// worked out from a member that find has accepted.
void UniformBlock::put(std::size_t offset, const void* data) {
  std::memcpy(bytes_.data() + offset, data, 4);
}

void UniformBlock::set(std::string_view member, std::span<const float> components, std::size_t element) {
  Member* m = find(member, element);
  if (!m) return;
  // A wrong count is refused before the loop, which would otherwise read past the end of the span.
  // A Matrix3 takes 9 components.
  if (components.size() != m->rows * m->columns) {
    ADD_FAILURE() << member << " takes " << m->rows * m->columns << " components";
    return;
  }
  // For element 1 of a Matrix3 array, column 2, row 1, the source index is 2 * 3 + 1 = 7 and the
  // target is the member's offset + 48 + 32 + 4.
  const std::size_t base = m->offset + element * m->element_stride;
  for (std::size_t c = 0; c < m->columns; ++c)
    for (std::size_t r = 0; r < m->rows; ++r)
      put(base + c * m->column_stride + r * 4, &components[c * m->rows + r]);
}

// Writes one word and does not check the member's kind, so it is meant for integer and bool
// members only.
void UniformBlock::set_int(std::string_view member, std::int32_t value, std::size_t element) {
  Member* m = find(member, element);
  if (!m) return;
  put(m->offset + element * m->element_stride, &value);
}

// With empty `data` the descriptor's data is left unset, as for render targets. A failed creation
// is recorded as a test failure and returns null.
std::shared_ptr<GpuTexture> make_texture(GraphicsServer& server, GpuTextureKind kind,
                                         PixelKind pixel, std::span<const std::uint8_t> data) {
  GpuTextureDescriptor desc;
  desc.name = "test texture";
  desc.kind = kind;
  desc.pixel_kind = pixel;
  if (!data.empty()) desc.data = data;
  auto texture = server.create_texture(desc);
  EXPECT_TRUE(texture.is_ok()) << texture.error().message();
  return texture.is_ok() ? texture.value() : nullptr;
}

std::shared_ptr<GeometryBuffer> make_geometry(GraphicsServer& server,
                                              std::vector<AttributeDefinition> attributes,
                                              std::span<const float> vertices,
                                              std::span<const TriangleIndices> triangles) {
  // Every attribute is taken to be made of four-byte floats: counts of 3, 2 and 2 give a stride of
  // 28. This must be summed before `attributes` is moved into the descriptor.
  std::uint64_t stride = 0;
  for (const AttributeDefinition& a : attributes) stride += a.component_count * 4;
  GeometryBufferDescriptor desc;
  desc.name = "test geometry";
  desc.elements = ElementsDescriptor::of_triangles(triangles);
  desc.buffers.push_back(
      {BufferUsage::StaticDraw, std::move(attributes),
       {stride, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(vertices.data()),
                                              vertices.size_bytes())}});
  auto geometry = server.create_geometry_buffer(desc);
  EXPECT_TRUE(geometry.is_ok()) << geometry.error().message();
  return geometry.is_ok() ? geometry.value() : nullptr;
}

// If the pass is missing or the program does not build, this returns before any group or texture
// exists. Check ok() before relying on them.
PassDrawing::PassDrawing(GraphicsServer& server, const ShaderDefinition& definition,
                         std::string_view pass_name)
    : server_(server), definition_(definition) {
  auto pass = std::find_if(definition.passes.begin(), definition.passes.end(),
                           [&](const RenderPassDefinition& p) { return p.name == pass_name; });
  if (pass == definition.passes.end()) {
    ADD_FAILURE() << definition.name << " has no pass " << pass_name;
    return;
  }
  auto program = server.create_program(definition.name + "_" + pass->name, pass->vertex_shader.code,
                                       pass->vertex_shader_line, pass->fragment_shader.code,
                                       pass->fragment_shader_line, definition.resources);
  if (program.is_err()) {
    ADD_FAILURE() << program.error().message();
    return;
  }
  program_ = program.value();

  // Nearest filtering and clamping make a sample return one texel's exact value, so tests can
  // compare colours without blending between neighbours.
  GpuSamplerDescriptor sampler;
  sampler.min_filter = MinificationFilter::Nearest;
  sampler.mag_filter = MagnificationFilter::Nearest;
  sampler.s_wrap_mode = sampler.t_wrap_mode = sampler.r_wrap_mode = WrapMode::ClampToEdge;
  sampler_ = server.create_sampler(sampler).value();

  for (const ShaderResourceDefinition& resource : definition.resources) {
    if (const auto* group = std::get_if<shader_resource::PropertyGroup>(&resource.kind)) {
      groups_.emplace(resource.name, UniformBlock(group->properties));
      continue;
    }
    const auto& texture = std::get<shader_resource::Texture>(resource.kind);
    static constexpr std::uint8_t WHITE[] = {255, 255, 255, 255};
    static constexpr std::uint8_t NORMAL[] = {128, 128, 255, 255};
    static constexpr std::uint8_t BLACK[] = {0, 0, 0, 255};
    // Fallbacks other than White and Normal, Volume among them, get black.
    const std::uint8_t* color = texture.fallback == SamplerFallback::White    ? WHITE
                                : texture.fallback == SamplerFallback::Normal ? NORMAL
                                                                              : BLACK;
    // The texture's kind must agree with the sampler the shader declares, so a 3D sampler gets a
    // one-texel volume.
    const GpuTextureKind kind = texture.kind == SamplerKind::Sampler3D ? GpuTextureKind::volume(1, 1, 1)
                                                                       : GpuTextureKind::rectangle(1, 1);
    textures_[resource.name] = make_texture(server, kind, PixelKind::RGBA8, {color, 4});
  }
}

UniformBlock& PassDrawing::group(std::string_view name) {
  auto it = groups_.find(name);
  if (it == groups_.end()) {
    ADD_FAILURE() << "no group " << name;
    // An unknown name still needs something to refer to. This shared block has no members, so
    // setting a value on it records another failure and writes nothing.
    static UniformBlock none{{}};
    return none;
  }
  return it->second;
}

void PassDrawing::set_texture(std::string_view name, std::shared_ptr<GpuTexture> texture) {
  auto it = textures_.find(name);
  if (it == textures_.end()) {
    ADD_FAILURE() << "no texture " << name;
    return;
  }
  it->second = std::move(texture);
}

Result<DrawCallStatistics, FrameworkError> PassDrawing::draw(GpuFrameBuffer& target,
                                                             const GeometryBuffer& geometry,
                                                             IRect viewport,
                                                             const DrawParameters& params) {
  if (!program_) return Err{FrameworkError::custom("no program")};
  std::vector<ResourceBinding> bindings;
  for (const ShaderResourceDefinition& resource : definition_.resources) {
    // Textures and property groups are numbered separately, so one of each may share a binding
    // number.
    const auto binding = static_cast<std::uint32_t>(resource.binding);
    if (resource.is_texture()) {
      bindings.push_back(ResourceBinding::make_texture(textures_.at(resource.name), sampler_, binding));
      continue;
    }
    const UniformBlock& block = groups_.at(resource.name);
    // A new buffer is filled on each call, so values changed between two draws take effect in the
    // second.
    auto buffer = TESMO_TRY(server_.create_buffer(
        {resource.name, block.bytes().size(), BufferKind::Uniform, BufferUsage::StaticDraw}));
    TESMO_TRY_VOID(buffer->write_data(block.bytes()));
    bindings.push_back(ResourceBinding::make_buffer(std::move(buffer), binding));
  }
  const ResourceBindGroup group{bindings};
  return target.draw(geometry, viewport, *program_, params, std::span<const ResourceBindGroup>(&group, 1),
                     ElementRange::all());
}

}  // namespace tesmo::test
