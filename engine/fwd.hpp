// Forward declarations of the engine runtime's public types, for headers that only name them.
#pragma once

#include <cstdint>

namespace tesmo {

// Each name here is an incomplete type until its own header is included: pointers, references and
// function declarations may use it, but a by-value member, sizeof or a member call needs the full
// definition. Keep class or struct the same as in the definition, since some compilers warn when
// they differ.
class Engine;
class Executor;
struct LoopSettings;
class LoopController;
class ActiveEventLoop;
class EventLoop;
class Window;
struct WindowAttributes;
class GraphicsContext;
struct GraphicsContextParams;
struct InitializedGraphicsContext;
class FrameRenderer;
class ClearingRenderer;
class UserRenderPass;
struct RenderStatistics;
struct InputState;
class Plugin;
class DynamicPlugin;
class DynamicLibraryPlugin;
class PluginEntry;
struct PluginContext;
struct PluginRegistrationContext;
class GameError;
struct GameErrorRecord;
class GameErrorQueue;
struct EnginePerformanceStatistics;
class ScenePool;
class TaskPoolHandler;
struct NodeTaskHandler;
class NodeTypeRegistry;
class ScriptHooks;
struct ScriptContext;
struct ScriptMessageContext;
struct ScriptDeinitContext;
class ScriptMessagePayload;
struct ScriptMessage;
class ScriptMessageSender;
class ScriptMessageDispatcher;
class ScriptProcessor;
struct ScriptedScene;

}  // namespace tesmo
