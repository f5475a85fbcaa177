// Forward declarations of the scene module's public types, for headers that only name them.
#pragma once

#include <cstdint>

namespace tesmo {

// These names stay incomplete until their own headers are included: pointers, references and
// function declarations work with them, while by-value members, base classes, sizeof and member
// access need the full definition.
class NodeInterface;
class Node;
// The template parameters here must agree with those of the definition.
template <class Derived>
class NodeKind;
class Base;
class BaseBuilder;
class Transform;
class TransformBuilder;
template <class T>
class TrackedProperty;
struct NodeChangeMessage;
// The fixed underlying type makes the enum complete here, so a header can store it by value in one
// byte. The definition must repeat uint8_t or it will not compile.
enum class NodeChangeKind : uint8_t;
struct ScriptLifecycleMessage;
// Keep struct or class the same as in the definition: the language accepts either, but Microsoft's
// compiler encodes the keyword in symbol names.
struct SceneNodeId;
struct LodGroup;
struct LevelOfDetail;
struct Property;
struct ScriptRecord;
class Script;
class ScriptTrait;
class ScriptConstructorContainer;
struct SerializationContext;
class Model;

class Graph;
struct GraphEvent;
class GraphEventBroadcaster;
struct GraphPerformanceStatistics;
struct GraphUpdateOptions;
struct BackendSyncContext;
struct NodeUpdateContext;
class OldToNewHandleMap;
struct InstanceCopyContext;
class PhysicsWorld;
class PhysicsWorld2D;
struct IntegrationParameters;
struct PhysicsPerformanceStatistics;
class SceneSoundContext;
struct Lightmap;
struct LightmapEntry;
struct SurfaceDataPatch;
class NodeTypeRegistry;
struct NodeConstructor;
struct NodeConstructorVariant;
struct NodeKindVariant;

class Pivot;
class PivotBuilder;
class Camera;
class CameraBuilder;
struct ColorGradingLut;
struct PerspectiveProjection;
struct OrthographicProjection;
class BaseLight;
class BaseLightBuilder;
class PointLight;
class PointLightBuilder;
class SpotLight;
class SpotLightBuilder;
class DirectionalLight;
class DirectionalLightBuilder;
struct CsmOptions;
class Decal;
class DecalBuilder;
class Sprite;
class SpriteBuilder;
class Rectangle;
class RectangleBuilder;
class ReflectionProbe;
class ReflectionProbeBuilder;
enum class UpdateMode : uint8_t;

class Scene;
struct SceneRenderingOptions;
class SceneDrawingContext;
struct SkyBox;
struct RenderContext;
struct LightProperties;
struct ReflectionProbeProperties;
struct CsmOptions;

}  // namespace tesmo
