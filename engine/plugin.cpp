/*
 * Carries out what the plugin interface leaves out of line: stopping whichever loop a
 * LoopController stands for, and reaching the Plugin behind a list entry, directly when static and
 * through its loader when dynamic.
 */
#include "engine/plugin.hpp"

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/visitor/visitor.hpp"
#include "engine/platform/event_loop.hpp"

namespace tesmo {

void LoopController::exit() const {
  struct Exit {
    // The flag belongs to the headless loop and must outlive every copy of this controller.
    void operator()(const Headless& h) const { *h.running = false; }
    void operator()(const EventLoopRef& e) const { e.loop->exit(); }
    void operator()(const Inactive&) const { Log::warn("Can't exit the loop until it is activated!"); }
  };
  std::visit(Exit{}, value_);
}

ActiveEventLoop* LoopController::active_event_loop() const {
  const auto* loop = std::get_if<EventLoopRef>(&value_);
  return loop ? loop->loop : nullptr;
}

Plugin::~Plugin() = default;

VisitResult Plugin::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return {};
}

DynamicPlugin::~DynamicPlugin() = default;

PluginEntry::~PluginEntry() = default;

Plugin& PluginEntry::plugin() {
  if (is_static()) return *std::get<0>(value_);
  DynamicPlugin& dynamic = *std::get<1>(value_);
  // Checked before plugin_mut is called, as a loader may hold no plugin; a static entry has no
  // such test.
  if (!dynamic.has_plugin()) fatal("A dynamic plugin entry holds no loaded plugin!");
  return dynamic.plugin_mut();
}

const Plugin& PluginEntry::plugin() const {
  if (is_static()) return *std::get<0>(value_);
  const DynamicPlugin& dynamic = *std::get<1>(value_);
  if (!dynamic.has_plugin()) fatal("A dynamic plugin entry holds no loaded plugin!");
  return dynamic.plugin();
}

}  // namespace tesmo
