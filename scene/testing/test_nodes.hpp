// Test support for the scene module and the modules above it: a script type and a node kind
// that records the calls the graph makes on it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/log.hpp"

#include "core/variable.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_kind.hpp"
#include "scene/script.hpp"

namespace tesmo::testing {

// A script with one number of its own data, saved as "Value".
class TestScript final : public ScriptTrait {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x1d0c5b3a2f7e4b21ull, 0x9c44e0a1b2c3d4e5ull);
  explicit TestScript(int value = 0) : value(value) {}

  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<TestScript>(*this); }
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  std::string text() const override { return "TestScript(" + std::to_string(value) + ")"; }

  int value = 0;
};

// A node kind with node handles in its fields and counters of the graph's calls.
class ProbeNode final : public NodeKind<ProbeNode> {
 public:
  static constexpr Uuid KIND_UUID = Uuid::from_u128(0x6a1f0e5d4c3b4a29ull, 0x8877665544332211ull);

  ProbeNode() = default;
  explicit ProbeNode(Base b) : base(std::move(b)) {}

  VisitResult visit(std::string_view name, Visitor& visitor) override;
  void sync_with_backend(Handle<Node>, BackendSyncContext&) override { ++syncs; }
  void notify_world_transform(const Matrix4&, BackendSyncContext&) override { ++world_notifications; }
  void notify_local_transform(BackendSyncContext&) override { ++local_notifications; }
  void update(NodeUpdateContext&) override { ++updates; }
  bool still_alive() const override { return alive; }

  Base base;
  Handle<Node> target;
  InheritableVariable<Handle<Node>> inherited_target;
  int syncs = 0;
  int world_notifications = 0;
  int local_notifications = 0;
  int updates = 0;
  bool alive = true;
};

// Collects the log lines written while it lives (without their line feeds).
class LogCapture {
 public:
  LogCapture();
  std::vector<std::string> lines();
  // How many of the lines written since the last call contain the text.
  size_t count(std::string_view text);

 private:
  std::optional<Receiver<LogMessage>> receiver_;
};

// A probe node with the given name, built as a builder would.
Node make_probe(std::string_view name);

// The flags of every inheritable value of the node, in walk order (resources are not entered).
std::vector<VariableFlags> inheritable_flags(NodeInterface& node);

}  // namespace tesmo::testing

template <>
struct tesmo::TypePath<tesmo::testing::ProbeNode> {
  static constexpr std::string_view value = "tesmo_impl::scene::probe_test::ProbeNode";
};
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::testing::ProbeNode>();
