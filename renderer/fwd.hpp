// Forward declarations of the renderer's public types, for headers that only name them.
#pragma once

namespace tesmo {

// The names here are incomplete types: enough for a pointer, a reference or a function's
// declaration, while a member held by value or a call through one needs the header that defines
// it.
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
struct RenderPassStatistics;
struct LightSource;
struct RenderDataBundle;
class RenderDataBundleStorage;
struct BundleRenderContext;
struct BundleUniformData;
class VisibilityCache;
class VisibilityCacheMap;
struct PendingQuery;
struct CellKey;
// The fixed underlying type lets this be held by value from here; its definition must give the
// same type.
enum class VisibilityState : unsigned char;
class OcclusionTester;
class VisibilityBufferOptimizer;
struct MatrixStorage;
struct OcclusionTile;
struct CellVisibilityMap;

}  // namespace tesmo
