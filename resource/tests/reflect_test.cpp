/*
 * Drives the reflection tables of the resource handles and of what lies behind them: the shared
 * block, its header, the state and its parts, and the payload wrapper. Each case gets a reflected
 * reference or a type table, acts on it by field name, by path or as a whole, and compares the
 * outcome with what the ordinary handle reports. Lookups and replacements hand their result to a
 * callback, and for values inside the header the lock is held while that callback runs. A payload
 * with its own table is declared first, because its reflecting method can only be defined once
 * that table exists.
 */
#include <gtest/gtest.h>

#include "core/reflect/path.hpp"
#include "resource/resource_reflect.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo::test {
// A payload with a reflection table of its own.
struct NoteData : ResourceData {
  // type_uuid() returns this same constant, so the static and the virtual answer agree.
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x3333333333334333ull, 0x8333333333333333ull);
  static constexpr std::string_view TYPE_NAME = "tesmo_test::NoteData";
  std::string text;
  uint32_t count = 0;
  NoteData() = default;
  NoteData(std::string t, uint32_t c) : text(std::move(t)), count(c) {}
  std::string debug_text() const override { return "NoteData"; }
  // Neither member is read or written here, so a NoteData does not carry its text or count through
  // a save and load.
  VisitResult visit(std::string_view, Visitor&) override { return {}; }
  Uuid type_uuid() const override { return TYPE_UUID; }
  // The copy constructor carries text and count into a new object that shares nothing with this
  // one.
  std::unique_ptr<ResourceData> try_clone_box() const override { return std::make_unique<NoteData>(*this); }
  // Only declared here: the definition calls reflect_ref(*this), which needs the table supplied by
  // the macros below the namespace.
  std::optional<ReflectRef> as_reflect() override;
};
}  // namespace tesmo::test

// Listing both members is what lets set_field reach "count" later on, when the test only holds the
// payload wrapper.
TESMO_DESCRIBE(tesmo::test::NoteData, "tesmo_test::NoteData", "tesmo-test", " A note.",
               TESMO_FIELD(text), TESMO_FIELD(count))
TESMO_REFLECT(tesmo::test::NoteData)
TESMO_REFLECT(tesmo::Resource<tesmo::test::TextData>)
TESMO_REFLECT(tesmo::Resource<tesmo::test::NoteData>)

std::optional<tesmo::ReflectRef> tesmo::test::NoteData::as_reflect() { return reflect_ref(*this); }

namespace tesmo {
namespace {

using test::CountingWaker;
using test::NoteData;
using test::OtherData;
using test::TextData;

// Each call makes a separate block with a new random uuid, already in the Ok state, so two results
// stay distinguishable even when their texts are equal.
UntypedResource make_text_resource(std::string text) {
  return UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                 std::make_unique<TextData>(std::move(text)));
}

TEST(ResourceReflect, TableIdentity) {
  const TypeInfo& untyped = reflect_info<UntypedResource>();
  EXPECT_EQ(untyped.type_name(), "tesmo_resource::untyped::UntypedResource");
  EXPECT_EQ(untyped.assembly_name(), "tesmo-resource");
  EXPECT_TRUE(untyped.doc().starts_with(
      " Untyped resource is a universal way of storing arbitrary resource types."));

  const TypeInfo& typed = reflect_info<Resource<TextData>>();
  // The payload's own type name stands between the angle brackets, so handles to different
  // payloads get different names.
  EXPECT_EQ(typed.type_name(), "tesmo_resource::Resource<tesmo_test::TextData>");
  EXPECT_EQ(typed.assembly_name(), "tesmo-resource");
  EXPECT_EQ(typed.doc(),
            " A resource of particular data type. It is a typed wrapper around [`UntypedResource`] "
            "which does type checks at runtime. See [`UntypedResource`] for more info.\n\n ## "
            "Default State\n\n Default state of the resource will be [`ResourceState::Ok`] with "
            "`T::default`.");
  EXPECT_EQ(typed.doc().size(), 259u);
  EXPECT_TRUE(typed.derived_types().empty());
  // The refusals tested below depend on this difference: a boxed untyped handle must not pass for
  // a typed one, nor the reverse.
  EXPECT_NE(typed.type_id(), untyped.type_id());
}

TEST(ResourceReflect, TypedReferenceListsAndFindsUntyped) {
  Resource<TextData> res(make_text_resource("a"));
  ReflectRef r = reflect_ref(res);
  r.info->fields(r.ptr, [&](std::span<const FieldEntry> fields) {
    // An ASSERT inside a callback returns from the lambda only; the test itself goes on after the
    // call.
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].descriptor->name, "untyped");
    EXPECT_EQ(fields[0].descriptor->display_name, "Untyped");
    EXPECT_TRUE(fields[0].descriptor->description.empty());
    EXPECT_FALSE(fields[0].descriptor->read_only);
    // The entry points at the handle stored inside res, not at a copy, so a write through it would
    // change res.
    EXPECT_EQ(fields[0].value, &res.untyped());
    EXPECT_EQ(fields[0].type_id(), type_id_of<UntypedResource>());
  });
  // Lookup is by exact name. The display name "Untyped", a trailing space and the empty string all
  // miss.
  for (std::string_view name : {"untyped", "Untyped", "untyped ", ""}) {
    // The callback must run exactly once even on a miss, when it receives an empty optional;
    // counting proves that a missing field is reported rather than skipped.
    int calls = 0;
    r.info->field(r.ptr, name, [&](std::optional<ReflectCRef> found) {
      ++calls;
      EXPECT_EQ(found.has_value(), name == "untyped") << name;
      if (found) {
        EXPECT_EQ(found->ptr, &res.untyped());
      }
    });
    EXPECT_EQ(calls, 1);
  }
}

TEST(ResourceReflect, SetFieldOutcomes) {
  UntypedResource first = make_text_resource("first");
  // The handle is copied, so first and res share one block, which is why the value handed back
  // below can be compared with first.
  Resource<TextData> res(first);
  ReflectRef r = reflect_ref(res);

  // Only the value's type is checked, not the data type behind it.
  UntypedResource other = UntypedResource::new_ok(Uuid::new_v4(), ResourceKind::External,
                                                  std::make_unique<OtherData>());
  // The box gives up the new handle to the field, and the result carries the old one back, so the
  // caller ends up owning the replaced value.
  r.info->set_field(r.ptr, "untyped", ReflectBox::make(other), [&](SetFieldResult result) {
    ASSERT_TRUE(result.is_ok());
    // take unpacks the box into the named type; on a type mismatch it would return the box itself
    // as the error, so nothing is lost.
    Result<UntypedResource, ReflectBox> previous = take<UntypedResource>(std::move(result).value());
    ASSERT_TRUE(previous.is_ok());
    EXPECT_EQ(previous.value(), first);
  });
  EXPECT_EQ(res.untyped(), other);

  // A typed reference is not an untyped one.
  r.info->set_field(r.ptr, "untyped", ReflectBox::make(Resource<TextData>(first)),
                    [&](SetFieldResult result) {
                      // A refusal names the type the field wants and returns the rejected value,
                      // still a Resource<TextData>, in the error.
                      ASSERT_TRUE(result.is_err());
                      auto* mismatch = std::get_if<FieldTypeMismatch>(&result.error());
                      ASSERT_NE(mismatch, nullptr);
                      EXPECT_EQ(mismatch->type_name, "tesmo_resource::untyped::UntypedResource");
                      EXPECT_EQ(mismatch->value.type_id(), type_id_of<Resource<TextData>>());
                    });
  EXPECT_EQ(res.untyped(), other);

  // The value has the right type this time, so the display name alone causes the refusal; the
  // error repeats that name and returns the box.
  r.info->set_field(r.ptr, "Untyped", ReflectBox::make(first), [&](SetFieldResult result) {
    ASSERT_TRUE(result.is_err());
    auto* unknown = std::get_if<FieldNotFound>(&result.error());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->name, "Untyped");
    EXPECT_EQ(unknown->value.type_id(), type_id_of<UntypedResource>());
  });
  EXPECT_EQ(res.untyped(), other);
}

TEST(ResourceReflect, CloneSharesAndSetReplacesWhole) {
  Resource<TextData> res(make_text_resource("a"));
  const TypeInfo& info = reflect_info<Resource<TextData>>();
  std::optional<ReflectBox> copy = info.clone_boxed(&res);
  ASSERT_TRUE(copy);
  const auto* cloned = copy->get().cast<Resource<TextData>>();
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(*cloned, res);
  // Cloning a typed handle copies the reference and not the payload: res and the boxed clone are
  // the two holders.
  EXPECT_EQ(res.untyped().use_count(), 2);

  Resource<TextData> next(make_text_resource("b"));
  // Replacing the whole value needs a box of the same typed handle. The untyped handle inside next
  // is refused, although it refers to suitable data.
  SetResult refused = info.set(&res, ReflectBox::make(next.untyped()));
  EXPECT_TRUE(refused.is_err());
  SetResult set = info.set(&res, ReflectBox::make(next));
  ASSERT_TRUE(set.is_ok());
  EXPECT_EQ(res, next);
  // Success returns the previous value. It equals the clone taken before the change, so both still
  // refer to the "a" resource.
  EXPECT_EQ(*set.value().get().cast<Resource<TextData>>(), *cloned);
}

TEST(ResourceReflect, DebugTextNeverWaitsForTheHeaderLock) {
  // The two halves print one after the other: 0x0123456789ab4cde gives 01234567-89ab-4cde and
  // 0x8f0123456789abcd gives 8f01-23456789abcd.
  Uuid id = Uuid::from_u128(0x0123456789ab4cdeull, 0x8f0123456789abcdull);
  Resource<TextData> res = Resource<TextData>::adopt(UntypedResource::new_pending(id, ResourceKind::External));
  const std::string header = "01234567-89ab-4cde-8f01-23456789abcd:Extern:Pending";
  EXPECT_EQ(debug_text(reflect_ref(res)), "Resource<tesmo_test::TextData>(" + header + ")");
  EXPECT_EQ(debug_text(reflect_ref(res.untyped())), "UntypedResource(" + header + ")");
  // The alternate form renders the template form on one line all the same.
  EXPECT_EQ(debug_text(reflect_ref(res), true), "Resource<tesmo_test::TextData>(" + header + ")");

  // Held by this very thread: the placeholder, at once.
  HeaderGuard held = res.untyped().lock();
  // The guard lives until the end of the test, so a debug text that waited for the lock would hang
  // here instead of failing.
  EXPECT_EQ(debug_text(reflect_ref(res)), "Resource<tesmo_test::TextData>(locked)");
  EXPECT_EQ(debug_text(reflect_ref(res.untyped())), "UntypedResource(locked)");
}

// Reaches `path` from `root` and hands the value to f while every lock on the way is held.
void at_path(ReflectRef root, std::string_view path, FunctionRef<void(ReflectRef)> f) {
  // If the path cannot be resolved, or the callback is not run, the checks inside f are skipped.
  // The flag turns that into a failure instead of a silent pass. The reference given to f must not
  // be kept after f returns.
  bool reached = false;
  reflect_resolve_path_mut(root, path, [&](Result<ReflectRef, PathError> r) {
    ASSERT_TRUE(r.is_ok()) << path << ": " << debug_text(r.error());
    reached = true;
    f(r.value());
  });
  EXPECT_TRUE(reached) << path;
}

// Tries the lock without waiting and negates the outcome. A guard that was obtained is a temporary
// and is gone when the expression ends, so the probe leaves the lock as it found it. It also
// answers true when the calling thread is the holder.
bool header_is_locked(const UntypedResource& r) { return !HeaderGuard::try_lock(*r.block()); }

TEST(ResourceReflect, HeaderFamilyIdentity) {
  struct Row {
    const TypeInfo& info;
    std::string_view type_name, assembly, doc_start;
  };
  // The block and header rows agree in type name and documentation but differ in assembly,
  // "tesmo-core" against "tesmo-resource".
  const Row rows[] = {
      {reflect_info<UntypedResource>(), "tesmo_resource::untyped::UntypedResource", "tesmo-resource",
       " Untyped resource is a universal way of storing arbitrary resource types."},
      // The block stands for its header.
      {reflect_info<std::shared_ptr<ResourceBlock>>(), "tesmo_resource::untyped::ResourceHeader", "tesmo-core",
       " Header of a resource, it contains a common data about the resource, such as its data type uuid, its kind, etc."},
      {reflect_info<ResourceHeader>(), "tesmo_resource::untyped::ResourceHeader", "tesmo-resource",
       " Header of a resource, it contains a common data about the resource, such as its data type uuid, its kind, etc."},
      {reflect_info<ResourceKind>(), "tesmo_resource::untyped::ResourceKind", "tesmo-resource",
       " Kind of a resource. It defines how the resource manager will treat a resource content on serialization."},
      {reflect_info<ResourceState>(), "tesmo_resource::state::ResourceState", "tesmo-resource",
       " Resource could be in three possible states (a small state machine):"},
      {reflect_info<LoadError>(), "tesmo_resource::state::LoadError", "tesmo-resource",
       " Arbitrary loading error, that could be optionally be empty."},
      {reflect_info<WakersList>(), "tesmo_resource::state::WakersList", "tesmo-resource", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type_name));
    EXPECT_EQ(row.info.type_name(), row.type_name);
    EXPECT_EQ(row.info.assembly_name(), row.assembly);
    EXPECT_TRUE(row.info.doc().starts_with(row.doc_start)) << row.info.doc();
    EXPECT_TRUE(row.info.derived_types().empty());
  }
  // The WakersList row has an empty prefix, which starts_with accepts for whatever text there is,
  // so emptiness needs this separate check.
  EXPECT_TRUE(reflect_info<WakersList>().doc().empty());
  for (std::string_view heading : {"# Why is it so complex?", "# Path", "# UUID"})
    EXPECT_NE(reflect_info<ResourceState>().doc().find(heading), std::string_view::npos) << heading;
  // The block has an identity of its own, so a header box is never mistaken for a block.
  EXPECT_NE(reflect_info<std::shared_ptr<ResourceBlock>>().type_id(), type_id_of<ResourceHeader>());
}

TEST(ResourceReflect, UntypedListsItsBlockAsZero) {
  UntypedResource r = make_text_resource("a");
  ReflectRef ref = reflect_ref(r);
  ref.info->fields(ref.ptr, [&](std::span<const FieldEntry> fields) {
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].descriptor->name, "0");
    EXPECT_EQ(fields[0].descriptor->display_name, "0");
    EXPECT_TRUE(fields[0].descriptor->description.empty());
    EXPECT_FALSE(fields[0].descriptor->read_only);
    // The entry's address is that of the shared pointer inside the handle, while its type name on
    // the next line is already the header's.
    EXPECT_EQ(fields[0].value, &r.block());
    EXPECT_EQ(fields[0].casts->type_name(), "tesmo_resource::untyped::ResourceHeader");
  });
  // "uuid" belongs to the header, one level further down, so the handle does not find it; the path
  // "0.uuid" would lead there.
  for (std::string_view name : {"0", "1", "00", "", "untyped", "uuid"}) {
    int calls = 0;
    ref.info->field(ref.ptr, name, [&](std::optional<ReflectCRef> found) {
      ++calls;
      EXPECT_EQ(found.has_value(), name == "0") << name;
    });
    EXPECT_EQ(calls, 1);
  }
  // Listing the handle's field does not touch the lock; entering the block does.
  ref.info->field(ref.ptr, "0", [&](std::optional<ReflectCRef>) { EXPECT_FALSE(header_is_locked(r)); });
  ref.info->fields(ref.ptr, [&](std::span<const FieldEntry>) { EXPECT_FALSE(header_is_locked(r)); });

  // A copy of the handle is a second holder of the same block, not a copy of the header.
  std::optional<ReflectBox> copy = ref.info->clone_boxed(ref.ptr);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->get().cast<UntypedResource>(), r);
  // The two holders are r and the boxed copy.
  EXPECT_EQ(r.use_count(), 2);
}

TEST(ResourceReflect, ThroughTheBlockIntoTheHeaderUnderItsLock) {
  Uuid id = Uuid::from_u128(0x0123456789ab4cdeull, 0x8f0123456789abcdull);
  Resource<NoteData> res(UntypedResource::new_ok(id, ResourceKind::External,
                                                 std::make_unique<NoteData>("n", 3)));
  ReflectRef root = reflect_ref(res);

  at_path(root, "untyped.0", [&](ReflectRef block) {
    // Reaching the block takes nothing; acting on it takes the lock for the operation.
    EXPECT_FALSE(header_is_locked(res.untyped()));
    std::vector<std::string_view> names, displays;
    block.info->fields(block.ptr, [&](std::span<const FieldEntry> fields) {
      // The listing holds the lock for as long as its callback runs, which keeps the entry
      // pointers valid inside it.
      EXPECT_TRUE(header_is_locked(res.untyped()));
      // Operations nest: a lookup from inside the listing does not wait for itself.
      block.info->field(block.ptr, "state", [&](std::optional<ReflectCRef> found) {
        ASSERT_TRUE(found);
        // Index 2 is the state, as the names collected below confirm, so lookup and listing give
        // the same address.
        EXPECT_EQ(found->ptr, fields[2].value);
      });
      for (const FieldEntry& e : fields) {
        names.push_back(e.descriptor->name);
        displays.push_back(e.descriptor->display_name);
      }
      ASSERT_EQ(fields.size(), 3u);
      EXPECT_EQ(fields[0].descriptor->description, " The unique identifier of this resource.");
      EXPECT_EQ(fields[1].descriptor->description, " Kind of the resource. See [`ResourceKind`] for more info.");
      EXPECT_EQ(fields[2].descriptor->description, " Actual state of the resource. See [`ResourceState`] for more info.");
    });
    EXPECT_EQ(names, (std::vector<std::string_view>{"uuid", "kind", "state"}));
    EXPECT_EQ(displays, (std::vector<std::string_view>{"Uuid", "Kind", "State"}));
  });
  // Once the callbacks have returned, neither the listing nor the nested lookup may leave the lock
  // taken.
  EXPECT_FALSE(header_is_locked(res.untyped()));

  at_path(root, "untyped.0.uuid", [&](ReflectRef v) {
    // Unlike the path that stops at the block, a path that goes past it keeps the lock while the
    // callback uses the value.
    EXPECT_TRUE(header_is_locked(res.untyped()));
    EXPECT_EQ(*v.cast<Uuid>(), id);
  });
  at_path(root, "untyped.0.kind", [&](ReflectRef v) { EXPECT_EQ(debug_text(v), "External"); });
  // Down to the payload's own table, and changing it in place.
  at_path(root, "untyped.0.state.Ok@data", [&](ReflectRef data) {
    EXPECT_EQ(data.type_name(), "tesmo_resource::state::ResourceDataWrapper");
    EXPECT_EQ(debug_text(data), "ResourceDataWrapper(NoteData)");
    // The wrapper passes the name on to the payload's own table. The count starts at 3, becomes 7,
    // and the 3 comes back in the result; uint32_t{7} gives the box the member's exact type.
    data.info->set_field(data.ptr, "count", ReflectBox::make(uint32_t{7}), [&](SetFieldResult r) {
      ASSERT_TRUE(r.is_ok());
      EXPECT_EQ(*r.value().get().cast<uint32_t>(), 3u);
    });
    // A null pointer here would mean that the payload behind the wrapper is of another type.
    downcast_ref<NoteData>(data, [](const NoteData* note) {
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(note->text, "n");
    });
  });
  // Reading through the typed handle after the lock is released shows that the live payload
  // changed, not a copy of it.
  EXPECT_EQ(res.data_ref()->count, 7u);

  // A payload without a table shows nothing and takes nothing.
  UntypedResource plain = make_text_resource("t");
  at_path(reflect_ref(plain), "0.state.Ok@data", [&](ReflectRef data) {
    data.info->fields(data.ptr, [](std::span<const FieldEntry> fields) { EXPECT_TRUE(fields.empty()); });
    // TextData does have a member called text, but without a table the wrapper cannot find it, so
    // the answer is a missing field and not a type mismatch.
    data.info->set_field(data.ptr, "text", ReflectBox::make(std::string("x")), [](SetFieldResult r) {
      ASSERT_TRUE(r.is_err());
      EXPECT_TRUE(std::holds_alternative<FieldNotFound>(r.error()));
    });
    EXPECT_TRUE(data.info->set(data.ptr, ReflectBox::make(std::string("x"))).is_err());
  });
}

TEST(ResourceReflect, StateListsOnlyTheActiveVariantsFields) {
  struct Row {
    ResourceState state;
    std::vector<std::string_view> names, displays;
  };
  // The expected names join variant and member with "@", while the display names carry the member
  // alone. The default state has no fields.
  Row rows[] = {
      {ResourceState(), {}, {}},
      {ResourceState::pending(), {"Pending@wakers"}, {"Wakers"}},
      {ResourceState::load_error("a.txt", LoadError::message("bad")), {"LoadError@path", "LoadError@error"}, {"Path", "Error"}},
      {ResourceState::ok(std::make_unique<TextData>("x")), {"Ok@data"}, {"Data"}},
  };
  // Each state is asked for all of these, so the pending row must find "Pending@wakers" and miss
  // the other five. The bare "path" and "Ok" fit no state, because a name needs both parts.
  const std::string_view all[] = {"Pending@wakers", "LoadError@path", "LoadError@error", "Ok@data", "path", "Ok"};
  for (Row& row : rows) {
    SCOPED_TRACE(row.state.debug_text());
    ReflectRef ref = reflect_ref(row.state);
    std::vector<std::string_view> names, displays;
    ref.info->fields(ref.ptr, [&](std::span<const FieldEntry> fields) {
      for (const FieldEntry& e : fields) {
        names.push_back(e.descriptor->name);
        displays.push_back(e.descriptor->display_name);
        EXPECT_FALSE(e.descriptor->description.empty());
      }
    });
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(displays, row.displays);
    for (std::string_view name : all) {
      bool listed = std::find(row.names.begin(), row.names.end(), name) != row.names.end();
      ref.info->field(ref.ptr, name, [&](std::optional<ReflectCRef> found) { EXPECT_EQ(found.has_value(), listed) << name; });
    }
  }
  at_path(reflect_ref(rows[2].state), "LoadError@path", [](ReflectRef v) { EXPECT_EQ(*v.cast<std::string>(), "a.txt"); });
}

TEST(ResourceReflect, ReplacingTheHeaderOrItsPartsWakesTheWaiters) {
  // Each way of swapping out a loading resource's state by reflection must wake the task that
  // waits, and the old value handed back must be safe to drop.
  using Replace = void (*)(UntypedResource&);
  // The lambdas capture nothing, which lets them convert to the plain function pointer stored in
  // each pair.
  const std::pair<const char*, Replace> routes[] = {
      {"header", [](UntypedResource& r) {
         reflect_ref(r).info->set_field(&r, "0", ReflectBox::make(ResourceHeader{Uuid::new_v4(), ResourceKind::External, {}}),
                                        [](SetFieldResult s) {
                                          ASSERT_TRUE(s.is_ok());
                                          // The old value comes back as a header, not as a block
                                          // pointer: the content of the block is swapped and the
                                          // block stays in place.
                                          EXPECT_EQ(s.value().type_id(), type_id_of<ResourceHeader>());
                                        });
       }},
      {"state", [](UntypedResource& r) {
         at_path(reflect_ref(r), "0", [](ReflectRef block) {
           block.info->set_field(block.ptr, "state", ReflectBox::make(ResourceState()),
                                 [](SetFieldResult s) { ASSERT_TRUE(s.is_ok()); });
         });
       }},
      {"wakers", [](UntypedResource& r) {
         at_path(reflect_ref(r), "0.state", [](ReflectRef state) {
           state.info->set_field(state.ptr, "Pending@wakers", ReflectBox::make(WakersList()),
                                 [](SetFieldResult s) { ASSERT_TRUE(s.is_ok()); });
         });
       }},
  };
  for (const auto& [name, replace] : routes) {
    SCOPED_TRACE(name);
    // The list of woken tasks is shared by the routes, so a 5 left from the previous route would
    // hide a missing wake in this one.
    CountingWaker::woken.clear();
    UntypedResource r = UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External);
    int task = 5;
    Waker waker = CountingWaker::make(&task);
    Context cx{waker};
    // Polling a pending resource gives no result and registers the waker, which is the waiter that
    // the replacement has to wake.
    EXPECT_FALSE(r.poll(cx));
    replace(r);
    // Exactly one entry: the task is woken, and it is woken once.
    EXPECT_EQ(CountingWaker::woken, std::vector<int>{5});
    // Replacing only the waker list leaves the state pending, so that route still has to be
    // finished with commit_ok; after the other two, poll has an answer at once. The guard from
    // lock() ends with the condition, so the lock is free again inside either branch.
    if (r.lock()->state.is_pending()) {
      r.commit_ok(std::make_unique<TextData>("done"));
    } else {
      EXPECT_TRUE(r.poll(cx));
    }
  }
}

TEST(ResourceReflect, HeaderReplacementAndRefusals) {
  UntypedResource r = make_text_resource("a");
  UntypedResource other_holder = r;
  const Uuid before = r.resource_uuid();
  const Uuid next = Uuid::new_v4();
  ReflectRef ref = reflect_ref(r);

  // The new header replaces the content of the block that r and other_holder share, so the change
  // shows through both handles.
  ref.info->set_field(ref.ptr, "0", ReflectBox::make(ResourceHeader{next, ResourceKind::Embedded, {}}),
                      [&](SetFieldResult s) {
                        ASSERT_TRUE(s.is_ok());
                        const auto* previous = s.value().get().cast<ResourceHeader>();
                        ASSERT_NE(previous, nullptr);
                        // The replaced header comes back complete, with its old uuid and its state
                        // still Ok.
                        EXPECT_EQ(previous->uuid, before);
                        EXPECT_TRUE(previous->state.is_ok());
                      });
  // One header behind every handle.
  EXPECT_EQ(other_holder.resource_uuid(), next);
  EXPECT_EQ(other_holder.kind(), ResourceKind::Embedded);

  // Another handle is not a header; the refusal names the header's type.
  ref.info->set_field(ref.ptr, "0", ReflectBox::make(make_text_resource("b")), [&](SetFieldResult s) {
    ASSERT_TRUE(s.is_err());
    auto* mismatch = std::get_if<FieldTypeMismatch>(&s.error());
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->type_name, "tesmo_resource::untyped::ResourceHeader");
    EXPECT_EQ(mismatch->value.type_id(), type_id_of<UntypedResource>());
  });
  // The box holds a proper header, so only the unknown name can be the reason for this refusal.
  ref.info->set_field(ref.ptr, "Untyped", ReflectBox::make(ResourceHeader{}), [&](SetFieldResult s) {
    ASSERT_TRUE(s.is_err());
    EXPECT_TRUE(std::holds_alternative<FieldNotFound>(s.error()));
  });
  at_path(ref, "0", [&](ReflectRef block) {
    // Setting the block as a whole also checks the type of the box, and a number is not a header.
    EXPECT_TRUE(block.info->set(block.ptr, ReflectBox::make(uint32_t{1})).is_err());
  });
  // None of the refused calls changed the header, and none of them left its lock held.
  EXPECT_EQ(r.resource_uuid(), next);
  EXPECT_FALSE(header_is_locked(r));
}

TEST(ResourceReflect, CopiesThroughTheBlockAreHeaderCopies) {
  UntypedResource r = make_text_resource("a");
  std::optional<ReflectBox> copy;
  // The box owns its copy, so it may outlive the callback and the lock, unlike the block reference
  // it was made from.
  at_path(reflect_ref(r), "0", [&](ReflectRef block) { copy = block.info->clone_boxed(block.ptr); });
  ASSERT_TRUE(copy);
  const auto* header = copy->get().cast<ResourceHeader>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->uuid, r.resource_uuid());
  EXPECT_EQ(header->kind, ResourceKind::External);
  ASSERT_TRUE(header->state.is_ok());
  // Different addresses with equal text show that the payload itself was cloned.
  EXPECT_NE(header->state.data(), r.lock()->state.data());
  EXPECT_EQ(static_cast<TextData*>(header->state.data())->text, "a");
  // The header copy is no holder of the block, whereas cloning the handle in the earlier test
  // raised the count to 2.
  EXPECT_EQ(r.use_count(), 1);

  // A copy of a waiting state waits for nobody, so it can simply be dropped.
  UntypedResource pending = UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External);
  int task = 1;
  Waker waker = CountingWaker::make(&task);
  Context cx{waker};
  EXPECT_FALSE(pending.poll(cx));
  at_path(reflect_ref(pending), "0.state", [&](ReflectRef state) {
    std::optional<ReflectBox> state_copy = state.info->clone_boxed(state.ptr);
    ASSERT_TRUE(state_copy);
    // Index 1 of the state's variant is the pending one. The copy is pending too, but its waker
    // list starts empty.
    EXPECT_TRUE(std::get<1>(state_copy->get().cast<ResourceState>()->variant()).wakers.empty());
  });
  // The original keeps its one waiter, so making and dropping the copy neither took it away nor
  // added another.
  EXPECT_EQ(std::get<1>(pending.lock()->state.variant()).wakers.size(), 1u);
  pending.commit_ok(std::make_unique<TextData>("x"));

  // Error copies share the error object.
  LoadError error = LoadError::message("bad");
  std::optional<ReflectBox> error_copy = reflect_info<LoadError>().clone_boxed(&error);
  ASSERT_TRUE(error_copy);
  EXPECT_EQ(error_copy->get().cast<LoadError>()->object(), error.object());
}

TEST(ResourceReflect, DebugFormsOfTheHeaderFamily) {
  Uuid id = Uuid::from_u128(0x0123456789ab4cdeull, 0x8f0123456789abcdull);
  const std::string uuid = "01234567-89ab-4cde-8f01-23456789abcd";
  LoadError none, bad = LoadError::message("bad");
  ResourceHeader header{id, ResourceKind::External, ResourceState::load_error("a.txt", bad)};
  WakersList wakers;
  ResourceState pending = ResourceState::pending();
  // The owning pointer itself is the reflected value here, and its table prints it as
  // ResourceDataWrapper.
  std::unique_ptr<ResourceData> data = std::make_unique<TextData>("x");
  struct Row {
    // The rows only refer to their values, so the locals above have to stay alive until the loop
    // has printed them.
    ReflectCRef value;
    bool alternate;
    std::string text;
  };
  // The alternate form indents by four spaces a level and ends each item with a comma. The state
  // inside the header keeps its one-line text in both forms.
  const Row rows[] = {
      {reflect_ref(none), false, "LoadError(None)"},
      {reflect_ref(bad), false, "LoadError(Some(\"bad\"))"},
      {reflect_ref(none), true, "LoadError(\n    None,\n)"},
      {reflect_ref(bad), true, "LoadError(\n    Some(\n        \"bad\",\n    ),\n)"},
      {reflect_ref(header), false,
       "ResourceHeader { uuid: " + uuid + ", kind: External, state: LoadError LoadError(Some(\"bad\")): \"a.txt\" }"},
      {reflect_ref(header), true,
       "ResourceHeader {\n    uuid: " + uuid + ",\n    kind: External,\n    state: LoadError LoadError(Some(\"bad\")): \"a.txt\",\n}"},
      {reflect_ref(pending), false, "Pending"},
      {reflect_ref(wakers), false, "WakersList([])"},
      {reflect_ref(data), false, "ResourceDataWrapper(TextData(x))"},
  };
  for (const Row& row : rows) EXPECT_EQ(debug_text(row.value, row.alternate), row.text);

  UntypedResource r = UntypedResource::new_pending(id, ResourceKind::External);
  at_path(reflect_ref(r), "0", [&](ReflectRef block) {
    EXPECT_EQ(debug_text(block), "ResourceHeader { uuid: " + uuid + ", kind: External, state: Pending }");
    // Printed from inside an operation that holds the lock: the placeholder, at once.
    block.info->field(block.ptr, "kind", [&](std::optional<ReflectCRef>) { EXPECT_EQ(debug_text(block), "locked"); });
  });
}

using ResourceReflectDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(ResourceReflectDeathTest, TakingTheHeaderOutOfASharedBlockStops) {
  const TypeInfo& info = reflect_info<std::shared_ptr<ResourceBlock>>();
  UntypedResource r = make_text_resource("a");
  // Boxing r.block() copies the shared pointer, so r and the box both hold the block and the
  // header cannot be moved out. The statement runs in a child process, so r is unharmed here.
  EXPECT_DEATH((void)info.into_any(ReflectBox::make(r.block())), "Value cannot be shared!");
  // The only holder gives the header itself.
  std::optional<ReflectBox> sole = info.new_default();
  ASSERT_TRUE(sole);
  // Moving the box in keeps the block at a single holder, which is the condition for taking the
  // header out.
  AnyBox header = info.into_any(std::move(*sole));
  EXPECT_EQ(header.type_id(), type_id_of<ResourceHeader>());
}

}  // namespace
}  // namespace tesmo
