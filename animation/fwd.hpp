// Forward declarations of the animation module's public types, for headers that only name them.
#pragma once

#include <cstdint>

namespace tesmo {

// Lets a header name the module's types in pointers, references and function declarations without
// pulling in their definitions, which a source file still has to include before it uses a member.
enum class ValueType : uint8_t;
struct PropertyBinding;
struct BoundValue;
struct BoundValueCollection;
// The underlying type has to repeat the one in animation/container.hpp; with it fixed, the enum
// can already be stored by value.
enum class TrackValueKind : uint8_t;
struct TrackDataContainer;
struct Track;
struct TrackBinding;
struct AnimationSignal;
struct AnimationEvent;
struct NodePose;
struct RootMotion;
struct AnimationPose;
struct RootMotionSettings;
struct AnimationTracksData;
class Animation;
struct AnimationContainer;

struct ParameterDefinition;
class ParameterContainer;
struct BasePoseNode;
struct BlendPose;
struct IndexedBlendInput;
struct BlendSpacePoint;
struct PlayAnimation;
struct BlendAnimations;
struct BlendAnimationsByIndex;
struct BlendSpace;
struct PoseNode;
class LogicNode;
struct StateActionWrapper;
struct State;
struct Transition;
struct MachineEvent;
struct FixedEventQueue;
struct LayerMask;
struct MachineLayer;
struct Machine;

class AnimationPlayer;
class AnimationPlayerBuilder;
class AnimationBlendingStateMachine;
class AnimationBlendingStateMachineBuilder;

}  // namespace tesmo
