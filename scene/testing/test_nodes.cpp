/*
 * Stores and describes the probe node and the test script, and gives tests ways to observe the
 * engine: captured log lines and the flags of inheritable values. The log capture works through a
 * channel whose sending end goes to the log, so lines wait there until they are asked for.
 */
#include "scene/testing/test_nodes.hpp"

#include "core/reflect/inheritance.hpp"
#include "core/reflect/path.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/base_meta.hpp"

TESMO_DESCRIBE(tesmo::testing::ProbeNode, "tesmo_impl::scene::probe_test::ProbeNode", "tesmo-impl",
               "", TESMO_FIELD(base), TESMO_FIELD(target), TESMO_FIELD(inherited_target),
               TESMO_FIELD(syncs, .hidden = true), TESMO_FIELD(updates, .hidden = true))

TESMO_NODE_KIND_DERIVED_TYPES(tesmo::testing::ProbeNode)

namespace tesmo::testing {

VisitResult TestScript::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return tesmo::visit(value, "Value", visitor);
}

// The counters and alive are not stored, so a read leaves them as they were.
VisitResult ProbeNode::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(base.visit("Base", visitor));
  TESMO_TRY_VOID(tesmo::visit(target, "Target", visitor));
  return tesmo::visit(inherited_target, "InheritedTarget", visitor);
}

LogCapture::LogCapture() {
  auto [sender, receiver] = make_channel<LogMessage>();
  receiver_.emplace(std::move(receiver));
  Log::add_listener(std::move(sender));
}

// Takes the messages out of the channel, so a second call gives only what came in between. One
// line feed at most is cut from each.
std::vector<std::string> LogCapture::lines() {
  std::vector<std::string> out;
  while (true) {
    auto message = receiver_->try_recv();
    if (message.is_err()) break;
    std::string line = message.value().content;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.push_back(std::move(line));
  }
  return out;
}

// Counts lines, not occurrences: a line "a a" counts once for "a". It drains the channel through
// lines(), so the lines that do not match are gone too.
size_t LogCapture::count(std::string_view text) {
  size_t n = 0;
  for (const std::string& line : lines()) n += line.find(text) != std::string::npos;
  return n;
}

Node make_probe(std::string_view name) {
  return Node::make(ProbeNode(BaseBuilder().with_name(name).build_base()));
}

// The callback gets null for a value that is not an inheritable variable, and such values are
// passed over.
std::vector<VariableFlags> inheritable_flags(NodeInterface& node) {
  std::vector<VariableFlags> flags;
  const TypeId ignored[] = {type_id_of<UntypedResource>()};
  reflect_walk_mut(
      node.as_reflect_mut(),
      [&](ReflectRef value) {
        value.info->as_inheritable_variable_mut(value.ptr, [&](VariableAccess* v) {
          if (v) flags.push_back(v->get_flags());
        });
      },
      ignored);
  return flags;
}

}  // namespace tesmo::testing

TESMO_REFLECT(tesmo::testing::ProbeNode)
