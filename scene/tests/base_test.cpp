/*
 * Exercises a scene node's Base alone and inside whole nodes, from construction through messages,
 * reflection and saving to the walks that loading makes. A Base sends nothing until it is
 * connected to a graph. Most message tests therefore first connect it to a Wired, then empty the
 * queue, act, and compare what arrived since. The saving tests write through a Visitor, turn it
 * into bytes, load those into a second Visitor and read a fresh Base from it. The walk tests run a
 * general reflection walk and a written-out one over equal nodes and demand equal results, order
 * included.
 */
#include "scene/base.hpp"

#include <gtest/gtest.h>

#include "core/reflect/debug.hpp"
#include "core/reflect/inheritance.hpp"
#include "core/reflect/path.hpp"
#include "core/visitor/visit.hpp"
#include "resource/untyped.hpp"
#include "scene/base_meta.hpp"
#include "scene/graph/graph.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/node_walks_meta.hpp"
#include "scene/pivot.hpp"
#include "scene/scene_loader.hpp"
#include "scene/serialization_context.hpp"
#include "scene/testing/scene_loading.hpp"
#include "scene/testing/test_nodes.hpp"

namespace tesmo {
namespace {

using testing::LogCapture;
using testing::TestScript;

// A Base wired to channels of the test's own, so the messages it sends can be read.
struct Wired {
  // Both ends live in the Wired, so destroying it drops the receivers and closes the channels for
  // any Base still holding a sender.
  std::pair<Sender<NodeChangeMessage>, Receiver<NodeChangeMessage>> changes = make_channel<NodeChangeMessage>();
  std::pair<Sender<ScriptLifecycleMessage>, Receiver<ScriptLifecycleMessage>> scripts =
      make_channel<ScriptLifecycleMessage>();

  // Can be called again on a connected Base. The new handle replaces the old one, and the three
  // change messages are queued once more.
  void connect(Base& base, Handle<Node> h) { base.on_connected_to_graph(h, changes.first, scripts.first); }
  // Empties the queue as it reads: it receives until try_recv fails and returns the kinds in the
  // order sent. A second call sees only what was sent in between, so tests also call it and drop
  // the result to start from an empty queue.
  std::vector<NodeChangeKind> kinds() {
    std::vector<NodeChangeKind> out;
    while (true) {
      auto m = changes.second.try_recv();
      if (m.is_err()) return out;
      out.push_back(m.value().kind);
    }
  }
  // Empties the script channel too, but counts only Destroy requests. The bool from
  // holds_alternative adds 1 for such a request and 0 for any other, and those others are consumed
  // as well.
  size_t destroy_requests() {
    size_t n = 0;
    while (true) {
      auto m = scripts.second.try_recv();
      if (m.is_err()) return n;
      n += std::holds_alternative<ScriptLifecycleMessage::Destroy>(m.value().request);
    }
  }
};

// Renders the Base's debug form to a string, which lets a test compare two Bases as a whole or
// look for a single field's text.
std::string debug_text_of_base(const Base& base) {
  return render_debug([&](DebugFormatter& f) { debug_form(f, base); });
}

// Comparisons with this list depend on order: the same three kinds sent in another order would not
// be equal.
const std::vector<NodeChangeKind> k_all_three = {NodeChangeKind::TransformChanged,
                                                 NodeChangeKind::VisibilityChanged,
                                                 NodeChangeKind::EnabledFlagChanged};

TEST(Base, ABuiltBaseIsDetachedWithEverySettingMarked) {
  Base a = BaseBuilder().with_name("n").with_tag("t").build_base();
  Base b = BaseBuilder().with_name("n").with_tag("t").build_base();
  // Each built Base draws its own random id. The ids have to be made equal before the two debug
  // texts can match.
  EXPECT_NE(a.instance_id(), b.instance_id());
  b.set_instance_id(a.instance_id());
  EXPECT_EQ(debug_text_of_base(a), debug_text_of_base(b));

  EXPECT_EQ(a.render_mask()->bits, 0xFFFFFFFFu);
  EXPECT_TRUE(a.properties()->empty());
  // Only the name and the tag were given to the builder, yet the settings left at their defaults
  // must carry the flag as well.
  for (VariableFlags f : {a.render_mask().flags(), a.tag().flags(), a.lifetime().flags(), a.lod_group().flags(),
                          a.cast_shadows().flags(), a.properties().flags(), a.frustum_culling().flags(),
                          a.visibility_variable().flags(), a.enabled_variable().flags()})
    EXPECT_EQ(f, VariableFlags::MODIFIED);
  EXPECT_TRUE(a.self_handle().is_none());
  EXPECT_FALSE(a.message_sender());
  EXPECT_EQ(a.global_transform(), Matrix4(1.0f));
  EXPECT_TRUE(a.global_visibility() && a.global_enabled());
  // The version is the high half of byte 6 and the variant the top two bits of byte 8. A byte 6 of
  // 0x4a gives 4 when shifted by four, and a byte 8 of 0xa7 gives 2 when shifted by six.
  EXPECT_EQ(a.instance_id().id.bytes[6] >> 4, 4);  // version 4
  EXPECT_EQ(a.instance_id().id.bytes[8] >> 6, 2);  // variant 10

  std::string text = debug_text_of_base(Base());
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this prefix.
  EXPECT_EQ(text.rfind("Base { self_handle: [Idx: 0; Gen: 0], script_message_sender: None, message_sender: None,", 0), 0u);
  EXPECT_NE(text.find("parent: [Idx: 0; Gen: 0], children: [],"), std::string::npos);
  EXPECT_NE(text.find("render_mask: BitMask(ffffffff) (flags:MOD)"), std::string::npos);
  EXPECT_NE(text.find("global_visibility: Cell { value: true }"), std::string::npos);
  EXPECT_NE(text.find(", scripts: [], global_enabled: Cell { value: true } }"), std::string::npos);
}

TEST(Base, ConnectingQueuesTheThreeMessagesEachTime) {
  Wired w;
  Base base;
  w.connect(base, Handle<Node>(3, 1));
  EXPECT_EQ(base.self_handle(), Handle<Node>(3, 1));
  EXPECT_EQ(w.kinds(), k_all_three);
  w.connect(base, Handle<Node>(4, 2));
  // The tracked fields keep a node handle of their own, which has to follow a reconnection. With
  // the old one they would go on reporting for node 3.
  EXPECT_EQ(base.tracked_local_transform().node_handle(), Handle<Node>(4, 2));
  EXPECT_NE(debug_text_of_base(base).find(
                "self_handle: [Idx: 4; Gen: 2], script_message_sender: Some(Sender { .. }), "
                "message_sender: Some(Sender { .. }),"),
            std::string::npos);
  EXPECT_EQ(w.kinds(), k_all_three);

  // Reading sends nothing; each mutable access to a tracked field sends its one kind.
  (void)base.local_transform();
  (void)base.visibility();
  EXPECT_TRUE(w.kinds().empty());
  // The writes follow the order of k_all_three. The tag is written last and must add nothing,
  // since a fourth entry would make the lists differ.
  base.local_transform_mut().set_position({1, 0, 0});
  base.set_visibility(false);
  base.set_enabled(false);
  base.set_tag("no message");
  EXPECT_EQ(w.kinds(), k_all_three);
}

TEST(Base, AClosedChannelIsLoggedAndTheChangeStillApplies) {
  LogCapture log;
  Base base;
  {
    // The connection is made while the channel is open, so its three messages go through. The
    // receivers go away at the end of this block, which leaves the write to the visibility as the
    // one send that fails, hence a single log line.
    Wired w;
    w.connect(base, Handle<Node>(1, 1));
  }
  base.set_visibility(false);
  EXPECT_FALSE(base.visibility());
  EXPECT_EQ(log.count("Operation failed! Reason: sending on a closed channel"), 1u);
}

TEST(Base, ACopyReportsForItsSourceUntilReconnected) {
  // Locals are destroyed in reverse order, so the channels declared here outlive both Bases below.
  Wired w;
  Base source = BaseBuilder()
                    .with_script(std::make_unique<TestScript>(1))
                    .with_script(std::make_unique<TestScript>(2))
                    .build_base();
  w.connect(source, Handle<Node>(5, 1));
  (void)w.kinds();
  // Sets progress on the source's second script that the copy must not take over: a copied script
  // starts out uninitialized again.
  source.scripts_mut()[1].script->set_initialized(true);
  // Removing a script keeps its slot. The script leaves it and the slot is marked for deletion, so
  // the index of the other script stays 1 and the count stays 2, in the copy as well.
  source.remove_script(0);
  EXPECT_EQ(w.destroy_requests(), 1u);

  Base copy = source;
  EXPECT_TRUE(w.kinds().empty());  // copying sends nothing
  EXPECT_EQ(copy.self_handle(), source.self_handle());
  EXPECT_EQ(copy.instance_id(), source.instance_id());
  ASSERT_EQ(copy.script_count(), 2u);
  EXPECT_FALSE(copy.scripts()[0].script);
  EXPECT_TRUE(copy.scripts()[0].should_be_deleted);
  ASSERT_TRUE(copy.scripts()[1].script);
  EXPECT_FALSE(copy.scripts()[1].script->initialized());
  EXPECT_FALSE(copy.scripts()[1].should_be_deleted);
  EXPECT_EQ(static_cast<const TestScript&>(copy.scripts()[1].script->instance()).value, 2);

  copy.local_transform_mut().set_position({2, 0, 0});
  auto m = w.changes.second.try_recv();
  ASSERT_TRUE(m.is_ok());
  // The copy still holds the source's handle and sender, so moving the copy is reported as a
  // change of node 5. Only connecting the copy to a graph gives it a handle of its own.
  EXPECT_EQ(m.value().node, Handle<Node>(5, 1));
}

TEST(Base, RemovingScriptsSendsOneDestroyRequestPerScript) {
  Wired w;
  Base base = BaseBuilder().with_script(std::make_unique<TestScript>(1)).build_base();
  w.connect(base, Handle<Node>(1, 1));
  // Of these three calls only the first finds a script. The second meets the slot it has already
  // emptied, and index 7 is past the single slot; both do nothing and send nothing.
  base.remove_script(0);
  base.remove_script(0);
  base.remove_script(7);
  EXPECT_EQ(w.destroy_requests(), 1u);
  EXPECT_TRUE(base.scripts()[0].should_be_deleted);

  LogCapture log;
  {
    // Never connected, so there is no sender for a destroy request. Its destruction at the end of
    // the block logs one line for each script it still holds, here two.
    Base detached = BaseBuilder()
                        .with_name("loose")
                        .with_script(std::make_unique<TestScript>(1))
                        .with_script(std::make_unique<TestScript>(2))
                        .build_base();
  }
  EXPECT_EQ(log.count("There is a script instance on a node loose, but no message sender. The script "
                      "won't be correctly destroyed!"),
            2u);
}

TEST(Base, UnusedScriptSlotsAreTakenOutWithoutDestroyRequests) {
  Wired w;
  std::vector<ScriptRecord> slots;
  slots.emplace_back(Script(std::make_unique<TestScript>(1)));
  slots.emplace_back();  // empty
  slots.emplace_back(Script(std::make_unique<TestScript>(3)));
  slots.emplace_back(Script(std::make_unique<TestScript>(4)));
  // The four slots cover the cases: used, empty, marked with its script still present, and used.
  // Being empty or being marked is each enough for a slot to be taken out.
  slots[2].should_be_deleted = true;  // marked while its script was still there
  Base base = BaseBuilder().with_scripts(std::move(slots)).build_base();
  w.connect(base, Handle<Node>(1, 1));
  // Slots 0 and 3 remain and close up in their old order, so the scripts with values 1 and 4 end
  // at indices 0 and 1. Unlike remove_script, this sends no request, even for the marked slot that
  // still had a script.
  base.remove_unused_script_slots();
  EXPECT_EQ(w.destroy_requests(), 0u);
  ASSERT_EQ(base.script_count(), 2u);
  EXPECT_EQ(static_cast<const TestScript&>(base.scripts()[0].script->instance()).value, 1);
  EXPECT_EQ(static_cast<const TestScript&>(base.scripts()[1].script->instance()).value, 4);
}

TEST(Base, AScriptsTextShowsItsProgress) {
  Script script(std::make_unique<TestScript>(4));
  EXPECT_EQ(script.summary_text(), "TestScript(4)");
  script.set_initialized(true);
  // Each step reached puts its word in front of the script's own text, in the order in which the
  // steps are set here.
  EXPECT_EQ(script.summary_text(), "init TestScript(4)");
  script.set_started(true);
  EXPECT_EQ(script.summary_text(), "init start TestScript(4)");
}

// ---- Reflection.

std::vector<std::string> field_names(ReflectCRef ref) {
  // The entries are handed to a callback and not returned, so the names are copied into strings
  // while it runs. They keep the order of the type's field table.
  std::vector<std::string> names;
  ref.info->fields(ref.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& e : fields) names.emplace_back(e.descriptor->name);
  });
  return names;
}

TEST(BaseReflection, FieldsAndTheMessagesOfWritingAccess) {
  Wired w;
  Base base;
  w.connect(base, Handle<Node>(1, 1));
  (void)w.kinds();
  ReflectRef ref = reflect_ref(base);
  EXPECT_EQ(ref.type_name(), "tesmo_impl::scene::base::Base");
  EXPECT_EQ(field_names(ref),
            (std::vector<std::string>{"name", "local_transform", "visibility", "enabled", "render_mask", "lifetime",
                                      "lod_group", "tag", "cast_shadows", "properties", "frustum_culling",
                                      "is_resource_instance_root", "global_visibility", "global_transform",
                                      "resource", "instance_id", "scripts", "global_enabled"}));
  EXPECT_TRUE(w.kinds().empty());  // listing for reading reports nothing

  // The callback touches nothing. Handing out the fields for writing is by itself enough to report
  // all three kinds, because mutable access to a tracked field counts as a change.
  ref.info->fields_mut(ref.ptr, [](std::span<const FieldEntryMut>) {});
  EXPECT_EQ(w.kinds(), k_all_three);

  struct Case {
    const char* field;
    // A function that builds the value, so each case makes its box only when it is used and gives
    // it away in the set_field call.
    ReflectBox (*value)();
    // Either nothing or what one mutable listing sends. A write to render_mask or lifetime
    // therefore reports as much as a write to visibility, while the first six fields are written
    // without any report.
    size_t messages;
  };
  const Case cases[] = {
      {"tag", [] { return ReflectBox::make(std::string("t")); }, 0},
      {"name", [] { return ReflectBox::make(ImmutableString("n")); }, 0},
      {"cast_shadows", [] { return ReflectBox::make(false); }, 0},
      {"frustum_culling", [] { return ReflectBox::make(false); }, 0},
      {"lod_group", [] { return ReflectBox::make(std::optional<LodGroup>(LodGroup{})); }, 0},
      {"properties", [] { return ReflectBox::make(std::vector<Property>{}); }, 0},
      {"visibility", [] { return ReflectBox::make(false); }, 3},
      {"render_mask", [] { return ReflectBox::make(BitMask{1}); }, 3},
      {"lifetime", [] { return ReflectBox::make(std::optional<float>(2.0f)); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The result arrives in a callback. The messages are counted after the call, and since kinds()
    // empties the queue, each case sees only its own.
    ref.info->set_field(ref.ptr, c.field, c.value(), [](SetFieldResult r) { EXPECT_TRUE(r.is_ok()); });
    EXPECT_EQ(w.kinds().size(), c.messages);
  }
  // Writing through reflection marks the variable as modified and also as needing sync, where a
  // freshly built one is only marked modified.
  EXPECT_EQ(base.tag().flags(), VariableFlags::MODIFIED | VariableFlags::NEED_SYNC);
  EXPECT_EQ(*base.tag(), "t");
  EXPECT_EQ(base.name_view(), "n");
  EXPECT_FALSE(base.visibility());
  EXPECT_EQ(*base.lifetime().get(), 2.0f);

  // A plain string is no interned name: refused, and handed back.
  ref.info->set_field(ref.ptr, "name", ReflectBox::make(std::string("plain")), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    // The error carries the rejected box, so the caller gets its value back unchanged instead of
    // losing it.
    auto& mismatch = std::get<FieldTypeMismatch>(r.error());
    EXPECT_EQ(*mismatch.value.get().cast<std::string>(), "plain");
  });
  // Field names are matched with their case, so "Name" is not the field "name".
  ref.info->set_field(ref.ptr, "Name", ReflectBox::make(ImmutableString("x")), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(std::get<FieldNotFound>(r.error()).name, "Name");
  });
  // Read-only fields are still found.
  ref.info->field(ref.ptr, "global_transform", [](std::optional<ReflectCRef> f) { EXPECT_TRUE(f); });
  // The parent appears in the debug text but not in the field table, so reflection does not find
  // it.
  ref.info->field(ref.ptr, "parent", [](std::optional<ReflectCRef> f) { EXPECT_FALSE(f); });
}

// Looks at the Pivot through NodeInterface, where its single field is the Base. The Base's own
// fields are not reachable by name from the node itself.
TEST(BaseReflection, APivotAnswersOnlyForItsBase) {
  Pivot pivot(BaseBuilder().with_name("p").build_base());
  NodeInterface& node = pivot;
  EXPECT_EQ(node.type_name(), "tesmo_impl::scene::pivot::Pivot");
  EXPECT_EQ(node.package_name(), "tesmo-impl");
  // The name has to match exactly: other case, a shortened name, a trailing space and a field that
  // belongs to the Base are all turned down.
  for (const char* name : {"Base", "bas", "base ", "name"})
    node.get_field(name, [&](std::optional<ReflectCRef> f) { EXPECT_FALSE(f) << name; });
  node.get_field("base", [&](std::optional<ReflectCRef> f) {
    ASSERT_TRUE(f);
    // The field is the Base inside the pivot itself, not a copy of it.
    EXPECT_EQ(f->ptr, &pivot.base);
  });
  node.assign_field("base", ReflectBox::make(BaseBuilder().with_name("q").build_base()), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_ok());
    // A successful assignment swaps: the result holds the previous Base, still named "p", while
    // the pivot now has "q".
    EXPECT_EQ(r.value().get().cast<Base>()->name_view(), "p");
  });
  EXPECT_EQ(pivot.base.name_view(), "q");
  node.assign_field("base", ReflectBox::make(1.0f), [](SetFieldResult r) {
    ASSERT_TRUE(r.is_err());
    // On a mismatch the error names the type the field expects, not the float that was offered.
    EXPECT_EQ(std::get<FieldTypeMismatch>(r.error()).type_name, "tesmo_impl::scene::base::Base");
  });
  // Asking for the node's own type returns the node, and asking for another type returns null.
  EXPECT_EQ(node.component<Pivot>(), &pivot);
  EXPECT_EQ(node.component<testing::ProbeNode>(), nullptr);
}

// ---- The base region of a scene file.

Result<Visitor, VisitError> round_trip(Visitor& writer, bool text, std::shared_ptr<SerializationContext> context) {
  // Saves the writer as text or binary and loads the bytes again. Both forms go through the same
  // load_from_bytes, which is not told which one it gets.
  std::vector<uint8_t> bytes;
  if (text) {
    std::string s = save_ascii_to_string(writer);
    bytes.assign(s.begin(), s.end());
  } else {
    bytes = save_binary_to_vec(writer).value();
  }
  auto reader = load_from_bytes(bytes);
  // With a null context the blackboard gets no context. That is enough for data without scripts,
  // and the death test below depends on it.
  if (reader.is_ok() && context) reader.value().blackboard_insert(context);
  return reader;
}

std::shared_ptr<SerializationContext> script_context() {
  // Knows the constructor of TestScript only, so any other script type in a file counts as
  // unknown.
  auto context = std::make_shared<SerializationContext>();
  context->script_constructors.add<TestScript>("TestScript");
  return context;
}

TEST(BaseVisit, EveryFieldRoundTripsWithItsFlags) {
  // Thirteen properties, each with a different value type, so each type is written and read back
  // once in both formats.
  std::vector<Property> properties = {
      {"node", Handle<Node>(3, 4)}, {"erased", ErasedHandle(5, 6)}, {"text", std::string("x")},
      {"i64", int64_t{-7}},         {"u64", uint64_t{8}},           {"i32", int32_t{-9}},
      {"u32", uint32_t{10}},        {"i16", int16_t{-11}},          {"u16", uint16_t{12}},
      {"i8", int8_t{-13}},          {"u8", uint8_t{14}},            {"f32", 1.5f},
      {"f64", 2.25}};
  Base source = BaseBuilder()
                    .with_name("named")
                    .with_tag("tagged")
                    .with_lifetime(3.0f)
                    .with_visibility(false)
                    .with_enabled(false)
                    .with_cast_shadows(false)
                    .with_lod_group(LodGroup{{LevelOfDetail{0.25f, 0.5f, {Handle<Node>(1, 1)}}}})
                    .with_local_transform(TransformBuilder().with_local_position({1, 2, 3}).build())
                    .with_script(std::make_unique<TestScript>(42))
                    .build_base();
  source.set_properties(properties);
  source.set_render_mask(BitMask{0x0f});
  source.set_original_handle_in_resource(Handle<Node>(9, 2));
  source.set_is_resource_instance_root(true);
  // A field whose flag was cleared is not written and reads back as the fresh value, unmarked.
  const_cast<InheritableVariable<bool>&>(source.frustum_culling()).set_value_silent(false);
  const_cast<InheritableVariable<bool>&>(source.frustum_culling()).set_flags(VariableFlags::NONE);

  // The same source is written afresh for each format, and the Base it is read into is new each
  // time, so nothing carries over between the rounds.
  for (bool text : {false, true}) {
    SCOPED_TRACE(text);
    Visitor writer;
    ASSERT_TRUE(source.visit("Base", writer).is_ok());
    auto reader = round_trip(writer, text, script_context());
    ASSERT_TRUE(reader.is_ok());
    Base read;
    ASSERT_TRUE(read.visit("Base", reader.value()).is_ok());
    EXPECT_EQ(read.name_view(), "named");
    EXPECT_EQ(*read.tag(), "tagged");
    EXPECT_EQ(*read.lifetime().get(), 3.0f);
    EXPECT_FALSE(read.visibility());
    EXPECT_FALSE(read.enabled());
    EXPECT_FALSE(*read.cast_shadows());
    EXPECT_EQ(read.render_mask()->bits, 0x0fu);
    EXPECT_EQ(read.instance_id(), source.instance_id());
    EXPECT_EQ(read.original_handle_in_resource(), Handle<Node>(9, 2));
    EXPECT_TRUE(read.is_resource_instance_root());
    EXPECT_EQ(*read.local_transform().position(), Vector3(1, 2, 3));
    ASSERT_TRUE(read.lod_group().get());
    EXPECT_EQ(read.lod_group().get()->levels.at(0).objects, std::vector<Handle<Node>>{Handle<Node>(1, 1)});
    ASSERT_EQ(read.properties()->size(), properties.size());
    for (size_t i = 0; i < properties.size(); ++i) {
      EXPECT_EQ((*read.properties())[i].name, properties[i].name);
      EXPECT_EQ((*read.properties())[i].value, properties[i].value) << properties[i].name;
    }
    // Reading a written variable leaves it marked modified and nothing more, with no sync flag.
    EXPECT_EQ(read.tag().flags(), VariableFlags::MODIFIED);
    // The source held false here. Getting true shows that the unmarked value never reached the
    // file.
    EXPECT_TRUE(*read.frustum_culling());  // the fresh value
    EXPECT_EQ(read.frustum_culling().flags(), VariableFlags::NONE);
    ASSERT_EQ(read.script_count(), 1u);
    EXPECT_EQ(static_cast<const TestScript&>(read.scripts()[0].script->instance()).value, 42);
    EXPECT_FALSE(read.scripts()[0].script->initialized());
  }
}

TEST(BaseVisit, AnUnknownScriptTypeLosesOnlyItsOwnSlot) {
  // A script type that saves without trouble but has no constructor in the context. Its visit
  // opens the region and stores nothing in it.
  struct Unknown final : ScriptTrait {
    // Built from a high and a low half. The high half 0xabcdef prints as 00000000-00ab-cdef and
    // the low half 0x1234 as 0000-000000001234, which is the id expected in the log line below.
    Uuid type_uuid() const override { return Uuid::from_u128(0xabcdefull, 0x1234ull); }
    std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<Unknown>(); }
    VisitResult visit(std::string_view name, Visitor& v) override {
      auto region = v.enter_region(name);
      return {};
    }
    std::string text() const override { return "Unknown"; }
  };
  std::vector<ScriptRecord> slots;
  slots.emplace_back(Script(std::make_unique<TestScript>(1)));
  slots.emplace_back(Script(std::make_unique<Unknown>()));
  slots.emplace_back();
  slots.emplace_back(Script(std::make_unique<TestScript>(3)));
  Base source = BaseBuilder().with_scripts(std::move(slots)).build_base();
  Visitor writer;
  ASSERT_TRUE(source.visit("Base", writer).is_ok());
  // The empty slot is its nil UUID alone.
  std::string text = save_ascii_to_string(writer);
  EXPECT_NE(text.find("00000000-0000-0000-0000-000000000000"), std::string::npos);
  auto reader = round_trip(writer, false, script_context());
  ASSERT_TRUE(reader.is_ok());
  LogCapture log;
  Base read;
  ASSERT_TRUE(read.visit("Base", reader.value()).is_ok());
  // Four slots were written and three come back. The unknown script's slot is dropped altogether,
  // the empty one is kept and moves to index 1, and the script after it is still read correctly
  // with value 3.
  ASSERT_EQ(read.script_count(), 3u);
  EXPECT_EQ(static_cast<const TestScript&>(read.scripts()[0].script->instance()).value, 1);
  EXPECT_FALSE(read.scripts()[1].script);
  EXPECT_EQ(static_cast<const TestScript&>(read.scripts()[2].script->instance()).value, 3);
  EXPECT_EQ(log.count("There is no corresponding script constructor for 00000000-00ab-cdef-0000-000000001234 type!"), 1u);
}

// A Base made for reading takes no random id: the id stored in the file (any id, the nil one too)
// is what it ends with. One whose read stored none, whether it failed before its id or never
// happened, gets a random one; a read nested inside answers for its own node only.
TEST(BaseVisit, ANodeMadeForReadingEndsWithTheStoredIdOrARandomOne) {
  const SceneNodeId chosen{Uuid::from_u128(0x0123456789abcdefull, 0x0fedcba987654321ull)};
  // Builds a reader over a saved Base with the given id, so each case reads from a file of its
  // own.
  auto stored = [](SceneNodeId id) {
    Base source = BaseBuilder().with_name("stored").build_base();
    source.set_instance_id(id);
    Visitor writer;
    EXPECT_TRUE(source.visit("Base", writer).is_ok());
    return round_trip(writer, false, script_context()).value();
  };
  // Tests the version digit of the id. The nil id fails it already, since its byte 6 is 0.
  auto is_random = [](const Base& b) { return b.instance_id().id.bytes[6] >> 4 == 4 && !b.instance_id().id.is_nil(); };

  struct Case {
    const char* what;
    std::optional<SceneNodeId> stored;  // none: nothing is read into the Base
    bool random;
  };
  for (const Case& c : {Case{"a chosen id", chosen, false}, Case{"the nil id", SceneNodeId{}, false},
                        Case{"no read", std::nullopt, true}}) {
    SCOPED_TRACE(c.what);
    std::optional<Visitor> reader;
    if (c.stored) reader.emplace(stored(*c.stored));
    // The order matters: open the scope, construct the node, call constructed(), read, then
    // finish(). The Base built between the first two steps starts with the nil id, and one built
    // after constructed() gets a random id as usual.
    NodeReadScope scope;
    Base made;
    scope.constructed();
    EXPECT_TRUE(made.instance_id().id.is_nil());
    EXPECT_TRUE(is_random(Base()));  // made after the construction: random again
    if (reader) { ASSERT_TRUE(made.visit("Base", *reader).is_ok()); }
    // Fills in a random id only when no id was read. It cannot go by the id being nil, because a
    // stored nil id has to be kept, as the second case shows.
    scope.finish(made);
    if (c.random) {
      EXPECT_TRUE(is_random(made));
    } else {
      EXPECT_EQ(made.instance_id(), *c.stored);
    }
  }

  // The outer node's read stored nothing (its file lacks the region); the node read inside it did.
  NodeReadScope outer;
  Base outer_base;
  outer.constructed();
  Visitor missing = stored(chosen);
  // The file has a "Base" region and no "Elsewhere", so the read fails before it comes to any id.
  EXPECT_TRUE(outer_base.visit("Elsewhere", missing).is_err());
  {
    Visitor inner_file = stored(chosen);
    NodeReadScope inner;
    Base inner_base;
    inner.constructed();
    ASSERT_TRUE(inner_base.visit("Base", inner_file).is_ok());
    inner.finish(inner_base);
    EXPECT_EQ(inner_base.instance_id(), chosen);
  }
  outer.finish(outer_base);
  EXPECT_TRUE(is_random(outer_base));
}

TEST(BaseVisit, APropertyIdPastTheVariantsFailsTheRead) {
  Visitor writer;
  {
    // The block closes the region before the writer is saved.
    auto region = writer.enter_region("Value");
    // The thirteen value types of the round trip test fit the ids 0 to 12, so 13 lies just past
    // them. The read has to fail with that number in its message and not pick some type.
    uint32_t id = 13;
    ASSERT_TRUE(visit(id, "Id", writer).is_ok());
  }
  auto reader = round_trip(writer, false, nullptr);
  PropertyValue value;
  VisitResult r = visit(value, "Value", reader.value());
  ASSERT_TRUE(r.is_err());
  EXPECT_NE(r.error().to_string().find("Unknown ID for type `PropertyValue`: `13`"), std::string::npos);
}

TEST(BaseVisit, APivotIsItsBaseEntry) {
  Pivot pivot(BaseBuilder().with_name("p").build_base());
  Visitor writer;
  ASSERT_TRUE(pivot.visit("NodeData", writer).is_ok());
  std::string text = save_ascii_to_string(writer);
  EXPECT_NE(text.find("NodeData"), std::string::npos);
  // The pivot writes the Base's fields straight into its own region: InstanceId is there, but no
  // nested "Base" region around it.
  EXPECT_EQ(text.find("Base"), std::string::npos);
  EXPECT_NE(text.find("InstanceId"), std::string::npos);
}

TEST(BaseVisitDeathTest, AScriptNeedsTheSerializationContext) {
  Base source = BaseBuilder().with_script(std::make_unique<TestScript>(1)).build_base();
  Visitor writer;
  ASSERT_TRUE(source.visit("Base", writer).is_ok());
  // The statement runs in a child process, which must end with this message. Reading a script
  // without a context stops the program and does not return an error.
  EXPECT_DEATH(
      {
        auto reader = round_trip(writer, false, nullptr);
        Base read;
        (void)read.visit("Base", reader.value());
      },
      "Visitor blackboard must contain serialization context!");
}

// ---- The walks loading makes over every node, written out for the Base and its Transform
// (scene/node_walks.hpp), against the reflection walks they stand for.

const TypeId k_resources_ignored[] = {type_id_of<UntypedResource>()};

// A Base with something in every field that can hold more than a number: a lod group with
// handles, a lifetime, a script, a resource, moved transform settings and flags.
Base full_base(const Resource<Model>& model) {
  // The handles in here name no real nodes; the walks only have to pass over them.
  LodGroup lod;
  lod.levels.push_back(LevelOfDetail{0.0f, 0.5f, {Handle<Node>(2, 1), Handle<Node>(3, 1)}});
  Transform transform;
  transform.set_position({1, 2, 3});
  Base base = BaseBuilder()
                  .with_name("full")
                  .with_tag("tag")
                  .with_lod_group(std::move(lod))
                  .with_lifetime(2.0f)
                  .with_script(std::make_unique<testing::TestScript>(7))
                  .with_local_transform(transform)
                  .with_visibility(false)
                  .with_cast_shadows(false)
                  .build_base();
  base.set_properties({Property{"p", std::string("text")}, Property{"h", Handle<Node>(4, 2)}});
  base.set_resource(model);
  return base;
}

// Every kind the scene module registers, by its default constructor, then pivots and a probe
// node around a full Base.
std::vector<Node> every_kind(const Resource<Model>& model) {
  std::vector<Node> nodes;
  // The registry supplies the kinds, so a newly registered one is covered by the walk tests
  // without a change here.
  NodeTypeRegistry::build().for_each(
      [&](const Uuid&, const NodeConstructor& constructor) { nodes.push_back(constructor.default_constructor()); });
  nodes.push_back(PivotBuilder(BaseBuilder()).build_node());
  nodes.push_back(Node(std::make_unique<Pivot>(full_base(model))));
  nodes.push_back(Node(std::make_unique<testing::ProbeNode>(full_base(model))));
  return nodes;
}

Resource<Model> some_model(ResourceManager& manager) {
  Scene model_scene;
  // A single pivot is enough, as the scene only has to make a model that nodes can refer to.
  PivotBuilder(BaseBuilder().with_name("part")).build(model_scene.graph);
  return testing::add_model_resource(manager, NodeMapping::UseHandles, std::move(model_scene));
}

// Which of the node's variables are modified, in walk order, and the changes its Base reported.
struct Marks {
  std::vector<bool> modified;
  std::vector<NodeChangeKind> reported;
  // Compares both lists element by element, so two walks are equal only if they agree on the
  // variables and on the reports, each in order.
  bool operator==(const Marks&) const = default;
};

// Clears every variable of the node, marks it the given way and reads the result.
template <class Mark>
Marks marks_of(Node& node, Wired& w, Mark&& mark) {
  // Connecting queues three messages and the clearing walk, which has mutable access, may queue
  // more. They are all dropped before the mark is made, so only the mark's own reports are
  // counted.
  w.connect(node->base_mut(), Handle<Node>(1, 1));
  clear_all_modified(node->as_reflect_mut(), k_resources_ignored);
  (void)w.kinds();
  mark(*node);
  Marks out;
  // Has to come before the walk below, which also goes over the node mutably and would add its own
  // reports to the result.
  out.reported = w.kinds();
  reflect_walk_variables_mut(
      node->as_reflect_mut(), [&](VariableAccess& v) { out.modified.push_back(v.is_modified()); }, k_resources_ignored);
  return out;
}

TEST(NodeWalks, MarkingTheBaseApartMarksWhatTheWholeWalkMarks) {
  auto context = testing::scene_loading_context();
  Resource<Model> model = some_model(*context.manager);
  Wired w;
  std::vector<Node> nodes = every_kind(model);
  // Keeps the loop from passing on a registry that is empty or nearly so.
  EXPECT_GE(nodes.size(), 20u);
  for (Node& node : nodes) {
    SCOPED_TRACE(node->as_reflect().info->path());
    // Both marks are applied to the same node. marks_of clears it first, so the second starts from
    // the same state as the first.
    Marks whole = marks_of(node, w, [](NodeInterface& n) { mark_all_modified(n.as_reflect_mut(), k_resources_ignored); });
    Marks apart = marks_of(node, w, [](NodeInterface& n) { mark_node_modified(n, k_resources_ignored); });
    EXPECT_EQ(apart, whole);
    // The whole walk reached the Base: its listing reported, and its variables are marked.
    EXPECT_EQ(whole.reported.size(), 3u);
    // A lower bound, since a kind may have variables of its own besides those of its Base.
    EXPECT_GE(std::count(whole.modified.begin(), whole.modified.end(), true), 18);
    // More ignored types than the walk keeps at hand.
    std::vector<TypeId> many(std::begin(k_resources_ignored), std::end(k_resources_ignored));
    // Makes nine ignored types in all. The added ones are plain values and not variables, so
    // ignoring them must not change which variables are marked.
    for (TypeId id : {type_id_of<std::string>(), type_id_of<float>(), type_id_of<double>(), type_id_of<int8_t>(),
                      type_id_of<int16_t>(), type_id_of<int32_t>(), type_id_of<uint8_t>(), type_id_of<Uuid>()})
      many.push_back(id);
    EXPECT_EQ(marks_of(node, w, [&](NodeInterface& n) { mark_node_modified(n, many); }), whole);
  }
}

// Ignoring a variable type leaves it unmarked on both ways, a Transform's as well as a Base's own;
// a tracked field is entered through its own table, so the variable it holds is marked still.
TEST(NodeWalks, IgnoredVariablesStayUnmarkedOnBothWays) {
  const TypeId ignored[] = {type_id_of<UntypedResource>(), type_id_of<InheritableVariable<Vector3>>(),
                            type_id_of<InheritableVariable<bool>>()};
  Node whole_node = PivotBuilder(BaseBuilder()).build_node();
  Node apart_node = PivotBuilder(BaseBuilder()).build_node();
  auto modified = [&](Node& node) {
    std::vector<bool> out;
    // Passes only the resource type as ignored, unlike the marking calls, so the variables those
    // skipped are listed here as unmarked.
    reflect_walk_variables_mut(
        node->as_reflect_mut(), [&](VariableAccess& v) { out.push_back(v.is_modified()); }, k_resources_ignored);
    return out;
  };
  // A built Base starts with its variables marked, so without this clearing a skipped variable
  // would look like a marked one.
  for (Node* node : {&whole_node, &apart_node}) clear_all_modified((*node)->as_reflect_mut(), {});
  mark_all_modified(whole_node->as_reflect_mut(), ignored);
  mark_base_modified(apart_node->base_mut(), ignored);
  EXPECT_EQ(modified(apart_node), modified(whole_node));
  EXPECT_FALSE(whole_node->base().local_transform().position().is_modified());
  EXPECT_FALSE(whole_node->base().cast_shadows().is_modified());
  // A bool like cast_shadows, whose type is ignored, yet it is marked because it sits inside a
  // tracked field.
  EXPECT_TRUE(whole_node->base().enabled_variable().is_modified());
  EXPECT_TRUE(whole_node->base().local_transform().rotation().is_modified());
  EXPECT_TRUE(whole_node->base().tag().is_modified());
}

// The members in the order the sets hand them out, which follows the order they were added in.
std::vector<const void*> members(const ResourceSet& set) {
  std::vector<const void*> out;
  // Takes the address of the shared data, so two entries are equal only if they are the same
  // resource. The address is kept for comparison and not read through after the lock is released.
  for (const UntypedResource& r : set) out.push_back(&*r.lock());
  return out;
}

TEST(NodeWalks, CollectingFromTheBasesApartFindsTheSameResourcesInTheSameOrder) {
  auto context = testing::scene_loading_context();
  Resource<Model> model = some_model(*context.manager);
  Scene scene;
  for (Node& node : every_kind(model)) scene.graph.add_node(std::move(node));
  // Instances of the model: nodes whose Base holds it.
  {
    // The data reference is held only for this block, while the model's nodes are copied from its
    // root into the scene.
    auto data = model.data_ref();
    OldToNewHandleMap map;
    data->scene().graph.copy_node_recursive(data->scene().graph.root(), scene.graph, map, model);
  }
  ResourceSet whole, apart;
  // The const scene gives a read-only reflection reference, so the general walk cannot change what
  // the second collection then sees.
  collect_used_resources(reflect_ref(std::as_const(scene)), whole);
  collect_scene_resources(scene, apart);
  EXPECT_GE(whole.size(), 3u);
  // Order counts as well as content: a set with the same resources added in another order would
  // fail.
  EXPECT_EQ(members(apart), members(whole));
  EXPECT_TRUE(apart.count(model.untyped()));

  // A Base on its own: its resource only.
  ResourceSet from_base;
  collect_base_resources(full_base(model), from_base);
  // The handles, properties and script in the full Base add nothing to the set.
  EXPECT_EQ(from_base.size(), 1u);
  EXPECT_TRUE(from_base.count(model.untyped()));
}

// The types the written-out walks pass by unseen, known from their tables to hold nothing, beside
// ones that hold a variable or a resource deep inside a list, a map or an optional, or whose
// table is one of their own.
TEST(NodeWalks, WhatHoldsNothingIsKnownByItsType) {
  using node_walks::holds_nothing;
  // The second argument picks the question. With true it asks about variables and passes over
  // resources; with false it asks about resources. That is why a variable of BitMask gives false
  // for one and true for the other, and an optional resource the reverse.
  EXPECT_TRUE((holds_nothing<std::optional<LodGroup>, true>()));
  EXPECT_TRUE((holds_nothing<std::vector<Property>, true>()));
  EXPECT_TRUE((holds_nothing<Cell<Matrix4>, true>()));
  EXPECT_TRUE((holds_nothing<SceneNodeId, true>()));
  EXPECT_TRUE((holds_nothing<InheritableVariable<BitMask>, false>()));
  EXPECT_FALSE((holds_nothing<InheritableVariable<BitMask>, true>()));
  EXPECT_FALSE((holds_nothing<std::vector<std::optional<InheritableVariable<float>>>, true>()));
  EXPECT_TRUE((holds_nothing<std::vector<std::optional<InheritableVariable<float>>>, false>()));
  // The variable is two containers deep, in a list that is the value of a map, and is still found
  // from the type alone.
  EXPECT_FALSE((holds_nothing<std::map<std::string, std::vector<InheritableVariable<int32_t>>>, true>()));
  EXPECT_FALSE((holds_nothing<std::optional<Resource<Model>>, false>()));
  EXPECT_FALSE((holds_nothing<std::vector<ScriptRecord>, true>()));
  EXPECT_FALSE((holds_nothing<TrackedProperty<InheritableVariable<bool>>, true>()));
  // Their own tables: the Base's reports changes, and the resources' are not looked into.
  EXPECT_FALSE((holds_nothing<Base, false>()));
  EXPECT_FALSE((holds_nothing<std::optional<Resource<Model>>, true>()));
}

// A pivot is its Base only, and the walks over it stop there; a kind with a variable or a
// resource of its own next to its Base, or one that does not work it out, is walked through.
TEST(NodeWalks, OnlyAKindWhoseDescriptionShowsNothingElseIsWalkedNoFurtherThanItsBase) {
  std::vector<std::string> stopping;
  NodeTypeRegistry::build().for_each([&](const Uuid&, const NodeConstructor& constructor) {
    Node node = constructor.default_constructor();
    // Asked of a default-constructed node of each registered kind. The list must come out as the
    // Pivot alone, so another kind that begins to stop at its Base fails the test.
    if (node->holds_nothing_past_base()) stopping.emplace_back(node->as_reflect().info->path());
  });
  EXPECT_EQ(stopping, std::vector<std::string>{"tesmo_impl::scene::pivot::Pivot"});
  EXPECT_FALSE(testing::ProbeNode().holds_nothing_past_base());
}

TEST(NodeWalks, WhatHoldsNothingByItsTypeHoldsNothingWhenFilled) {
  std::optional<LodGroup> lod = LodGroup{{LevelOfDetail{0.0f, 1.0f, {Handle<Node>(1, 1)}}}};
  std::vector<Property> properties{Property{"a", Handle<Node>(2, 1)}, Property{"b", ErasedHandle{3, 1}},
                                   Property{"c", std::string("text")}, Property{"d", 1.5f}};
  Cell<Matrix4> global{Matrix4(2.0f)};
  SceneNodeId id{Uuid::new_v4()};
  // The one value here that does hold a variable, which shows that the count below can find one.
  std::optional<InheritableVariable<float>> variable = InheritableVariable<float>(1.0f);
  for (ReflectRef value : {reflect_ref(lod), reflect_ref(properties), reflect_ref(global), reflect_ref(id),
                           reflect_ref(variable)}) {
    SCOPED_TRACE(value.info->path());
    size_t variables = 0, values = 0;
    reflect_walk_mut(value, [&](ReflectRef v) {
      ++values;
      EXPECT_NE(v.type_id(), type_id_of<UntypedResource>());
      // The callback gets a null pointer when the visited value is not a variable, so the
      // comparison adds 1 for a variable and 0 otherwise.
      v.info->as_inheritable_variable_mut(v.ptr, [&](VariableAccess* access) { variables += access != nullptr; });
    });
    // The value itself is one visit, so two or more show that the walk went inside it and did not
    // stop at the top.
    EXPECT_GE(values, 2u);
    EXPECT_EQ(variables, value.ptr == &variable ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tesmo
