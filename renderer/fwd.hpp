// Forward declarations of the renderer's public types, for headers that only name them.
#pragma once

namespace tesmo {

class TextureCache;
class GeometryCache;
class ShaderCache;
class UniformMemoryAllocator;
class UniformBufferCache;
class UniformStagingBlockBase;
class BindingGroup;
struct TextureCacheEntry;
struct GeometryCacheEntry;
struct GeometrySource;
struct UniformBlockLocation;
struct ProgramSet;
struct ProgramResource;
struct RenderPassData;
struct NamedBinding;
struct NamedProperty;
struct PassBlocks;
struct MaterialBlock;
struct BundleBlocks;
struct InstanceBlocks;
struct BundleBindingContext;
struct RendererShaders;
struct RendererResources;

}  // namespace tesmo
