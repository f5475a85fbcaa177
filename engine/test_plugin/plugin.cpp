// The plugin the hot-reload test builds three times (TEST_PLUGIN_VERSION 1, 2 and 3): a node
// kind whose value counts its updates, a script whose value counts its updates, and a plugin
// whose counter counts the steps. Every version reads what the others write, except that the
// second refuses a state marked poisoned. It writes its doings to the program's log.
#include <cstdlib>
#include <string>

#include "core/log.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/visitor/visit.hpp"
#include "engine/platform/dynamic_plugin.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/serialization_context.hpp"
#include "engine/script.hpp"
#include "engine/test_plugin/ids.hpp"
#include "scene/graph/graph.hpp"
#include "scene/graph/node_kind.hpp"

#ifndef TEST_PLUGIN_VERSION
#error "TEST_PLUGIN_VERSION must be given"
#endif

namespace tesmo::test_plugin {

// A node kind whose state is Base and Value only. A state written by one build can be read by
// another because the kind id, the region layout and the two names are the same in all of them.
class PluginNode final : public NodeKind<PluginNode> {
 public:
  static constexpr Uuid KIND_UUID = NODE_KIND;
  // The region object lives until the return, so Base and Value are both visited inside it. An
  // error from any step ends the visit there and goes to the caller.
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    auto region = TESMO_TRY(visitor.enter_region(name));
    TESMO_TRY_VOID(base.visit("Base", visitor));
    return tesmo::visit(value, "Value", visitor);
  }
  void update(NodeUpdateContext&) override { ++value; }

  Base base;
  int32_t value = 0;
  // Described for reflection below but left out of visit, so reading a state written by another
  // build leaves it at this build's number.
  int32_t version = TEST_PLUGIN_VERSION;
};

class PluginScript final : public ScriptHooks {
 public:
  Uuid type_uuid() const override { return SCRIPT_TYPE; }
  // The copy takes the value along, so a clone counts on from where the original stood.
  std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<PluginScript>(*this); }
  VisitResult visit(std::string_view name, Visitor& visitor) override {
    auto region = TESMO_TRY(visitor.enter_region(name));
    return tesmo::visit(value, "Value", visitor);
  }
  std::string text() const override {
    return "PluginScript v" + std::to_string(TEST_PLUGIN_VERSION) + " value " + std::to_string(value);
  }
  HookResult on_update(ScriptContext&) override {
    ++value;
    return {};
  }

  int32_t value = 0;
};

class TestPlugin final : public Plugin {
 public:
  // Made from a fixed path without the version, so the three builds give the same id.
  TypeId type_id() const override { return type_id_from_path("tesmo_test_plugin::TestPlugin"); }
  std::string_view assembly_name() const override { return ASSEMBLY; }

  VisitResult visit(std::string_view name, Visitor& visitor) override {
    auto region = TESMO_TRY(visitor.enter_region(name));
    TESMO_TRY_VOID(tesmo::visit(counter, "Counter", visitor));
    TESMO_TRY_VOID(tesmo::visit(poisoned, "Poisoned", visitor));
    // Both fields are visited first, so when reading, the flag tested is the stored one and the
    // counter has already been overwritten when the error is returned. Writing is never refused.
    if (TEST_PLUGIN_VERSION == 2 && visitor.is_reading() && poisoned)
      return Err{VisitError::user("this state cannot be read")};
    return {};
  }

  HookResult register_types(PluginRegistrationContext& context) override {
    // Both registrations carry the plugin's assembly name, which ties the node kind and the script
    // to this plugin.
    context.node_constructors->add_kind<PluginNode>("Test", std::string(ASSEMBLY));
    (void)context.serialization_context->script_constructors.add<PluginScript>("PluginScript", std::string(ASSEMBLY));
    say("registered");
    return {};
  }
  HookResult init(const std::optional<std::string>&, PluginContext&) override {
    const char* poison = std::getenv(POISON_VARIABLE);
    // An unset variable gives null, which is tested before a string is built from it. Only the
    // exact text "1" poisons the state; "true" or "01" does not.
    poisoned = poison && std::string(poison) == "1";
    say("init");
    return {};
  }
  HookResult on_loaded(PluginContext&) override {
    say("loaded");
    return {};
  }
  HookResult update(PluginContext&) override {
    ++counter;
    return {};
  }
  HookResult on_deinit(PluginContext&) override {
    say("deinit");
    return {};
  }

 private:
  // Gives lines such as "TestPlugin 2: loaded counter 5", so the log shows which build spoke and
  // which count it held at that moment.
  void say(std::string_view what) const {
    Log::info("TestPlugin " + std::to_string(TEST_PLUGIN_VERSION) + ": " + std::string(what) + " counter " +
              std::to_string(counter));
  }

  int32_t counter = 0;
  bool poisoned = false;
};

}  // namespace tesmo::test_plugin

template <>
struct tesmo::TypePath<tesmo::test_plugin::PluginNode> {
  static constexpr std::string_view value = "tesmo_test_plugin::PluginNode";
};
TESMO_DESCRIBE(tesmo::test_plugin::PluginNode, "tesmo_test_plugin::PluginNode", "tesmo-test-plugin", "",
               TESMO_FIELD(base), TESMO_FIELD(value), TESMO_FIELD(version))
TESMO_NODE_KIND_DERIVED_TYPES(tesmo::test_plugin::PluginNode)
TESMO_REFLECT(tesmo::test_plugin::PluginNode)

TESMO_DYNAMIC_PLUGIN(tesmo::test_plugin::TestPlugin)
