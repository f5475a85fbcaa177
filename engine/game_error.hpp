// The error of a plugin or script hook, and the queue in which failed hooks wait until the end of
// a step with a graphics context offers them to the plugins and writes the rest to the log.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/dyntype.hpp"
#include "core/pool/pool.hpp"
#include "core/result.hpp"
#include "core/uuid.hpp"
#include "core/visitor/error.hpp"
#include "graphics/error.hpp"
#include "resource/state.hpp"
#include "scene/fwd.hpp"

namespace tesmo {

class GameError {
 public:
  // Any other error, by its own display text.
  struct AnyError {
    std::string text;
  };
  // A node or script that a lookup did not find: a pool error or one of the lookup texts.
  struct LookupError {
    std::variant<PoolError, std::string> error;
  };
  using Kind = std::variant<FrameworkError, PoolError, AnyError, VisitError, LoadError, DynTypeError,
                            std::string, LookupError>;

  // Captures a backtrace when capture is switched on (enable_backtrace_capture).
  explicit GameError(Kind kind);
  static GameError graphics(FrameworkError error) { return GameError(std::move(error)); }
  static GameError pool(PoolError error) { return GameError(error); }
  static GameError any(std::string display_text) { return GameError(AnyError{std::move(display_text)}); }
  static GameError visit(VisitError error) { return GameError(std::move(error)); }
  static GameError resource_load(LoadError error) { return GameError(std::move(error)); }
  static GameError dyn_type(DynTypeError error) { return GameError(error); }
  static GameError text(std::string text) { return GameError(std::move(text)); }
  // "There's no scene node with <id> id!"
  static GameError no_node_with_id(std::string_view id);
  // "There's no script <script> on the scene node <node>"
  static GameError no_script(std::string_view script, std::string_view node);
  // "There's no script component <component> on the scene node <node>"
  static GameError no_script_component(std::string_view component, std::string_view node);

  const Kind& kind() const { return kind_; }
  const std::optional<std::string>& backtrace() const { return backtrace_; }
  // The kind's own text.
  std::string kind_text() const;
  // The kind's text, then "\nBacktrace:\n" and the backtrace, or the line telling how to
  // switch capture on.
  std::string display_text() const;
  std::string message() const { return display_text(); }

 private:
  Kind kind_;
  std::optional<std::string> backtrace_;
};

// Off by default: capturing is slow.
void enable_backtrace_capture(bool enabled);
bool backtrace_capture_enabled();

using HookResult = Result<void, GameError>;

struct PluginErrorSource {
  std::string_view method;
};
struct ScriptErrorSource {
  std::string_view method;
  Handle<Scene> scene;
  Handle<Node> node;
};
using GameErrorSource = std::variant<PluginErrorSource, ScriptErrorSource>;

struct GameErrorRecord {
  GameError error;
  GameErrorSource source;
};

// Records are added at the back and handed over from the back, newest first. The queue is
// emptied only by a step with a graphics context and enabled plugins; until then it keeps the
// newest MAX_RECORDS records, dropping the oldest with one warning.
class GameErrorQueue {
 public:
  static constexpr size_t MAX_RECORDS = 4096;

  void push(GameErrorRecord record);
  // Records a failed hook under its source; a success adds nothing.
  void push_hook_result(HookResult result, GameErrorSource source);
  std::optional<GameErrorRecord> pop_newest();
  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }
  const GameErrorRecord& operator[](size_t index) const { return records_[index]; }
  void clear() { records_.clear(); }

 private:
  std::deque<GameErrorRecord> records_;
  bool warned_ = false;
};

}  // namespace tesmo
