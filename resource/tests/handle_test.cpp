/*
 * Drives resource handles through their pending, loaded, failed and unloaded states, and checks
 * what each state gives to a poller, to text output and to typed access. No manager or loader
 * takes part: a test builds a handle in a chosen state and commits the outcome itself. Polling a
 * pending handle stores the task's waker in the state, and a commit replaces that state and wakes
 * the stored tasks. The state sits behind the handle's lock, so the tests look at it through
 * short-lived guards.
 */
#include <gtest/gtest.h>

#include "resource/resource.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

using test::CountingWaker;

TEST(ResourceHandle, WakersAreKeptOncePerTaskAndWokenInOrder) {
  // The list of woken tasks is static and outlives a test, so it is emptied before anything is
  // counted.
  CountingWaker::woken.clear();
  UntypedResource r = UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External);
  int a = 1, b = 2;
  Waker wa = CountingWaker::make(&a), wb = CountingWaker::make(&b);
  Context ca{wa}, cb{wb};
  EXPECT_FALSE(r.poll(ca));
  EXPECT_FALSE(r.poll(ca));
  // Two polls with the same waker leave one entry, so a task that polls repeatedly does not grow
  // the list. Index 1 of the variant is the pending state; reordering the alternatives would break
  // this access. The guard is a temporary and is released when the statement ends, before the next
  // poll.
  EXPECT_EQ(std::get<1>(r.lock()->state.variant()).wakers.size(), 1u);
  EXPECT_FALSE(r.poll(cb));
  EXPECT_EQ(std::get<1>(r.lock()->state.variant()).wakers.size(), 2u);
  r.commit_ok(std::make_unique<test::TextData>("x"));
  EXPECT_EQ(CountingWaker::woken, (std::vector<int>{1, 2}));
  auto done = r.poll(ca);
  ASSERT_TRUE(done && done->is_ok());
  // The first star opens the poll result and the second the Ok value, which is the same handle
  // that was polled.
  EXPECT_EQ(**done, r);
  // Ok into Ok replaces the data and wakes nobody.
  r.commit_ok(std::make_unique<test::TextData>("y"));
  EXPECT_EQ(CountingWaker::woken.size(), 2u);
  EXPECT_EQ(Resource<test::TextData>(r).data_ref()->text, "y");
}

TEST(ResourceHandle, WaitOutcomes) {
  // Empty braces for the state mean unloaded. Waiting on such a handle ends with an error instead
  // of hanging, and it does not start a load or change the state.
  UntypedResource unloaded = UntypedResource::from_header({Uuid::new_v4(), ResourceKind::External, {}});
  auto u = test::wait(unloaded);
  EXPECT_EQ(u.error().display_text(), "Unloaded resource is not loading");
  EXPECT_TRUE(unloaded.lock()->state.is_unloaded());

  UntypedResource failed = UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External);
  // A default LoadError carries no message, which is why both of its text forms say None.
  failed.commit_error({}, LoadError());
  auto f = test::wait(failed);
  EXPECT_EQ(f.error().display_text(), "None");
  EXPECT_EQ(f.error().debug_text(), "LoadError(None)");
  for (const UntypedResource& r : {unloaded, failed}) {
    EXPECT_FALSE(r.type_uuid());
    EXPECT_FALSE(r.is_ok());
  }
}

TEST(ResourceHandle, TextForms) {
  Uuid id = Uuid::parse("0e54fe44-0c58-4108-a681-d6eefc88c234").value();
  UntypedResource r = UntypedResource::from_header(
      {id, ResourceKind::Embedded, ResourceState::load_error({}, LoadError::message(std::string(DEFAULT_RESOURCE_ERROR)))});
  EXPECT_EQ(r.display_text(),
            "0e54fe44-0c58-4108-a681-d6eefc88c234:Embed:Error(\"\", Default resource state of unknown type.)");
  {
    // Text output does not wait for the lock. The guard here is held by the same thread, so
    // waiting would never end; the text says "locked" instead.
    HeaderGuard held = r.lock();
    EXPECT_EQ(r.display_text(), "locked");
    EXPECT_EQ(r.debug_text(), "UntypedResource(locked)");
  }
  EXPECT_EQ(ResourceState::load_error({}, LoadError::message("e")).display_text(), "e (for unknown path)");
  // The path is quoted with escapes: its single backslash is printed as two.
  EXPECT_EQ(ResourceState::load_error("a\\b.png", LoadError::message("e")).display_text(), "e (for \"a\\\\b.png\")");
  EXPECT_EQ(ResourceState::load_error("p", LoadError::message("e")).debug_text(), "LoadError LoadError(Some(\"e\")): \"p\"");
  UntypedResource def;
  EXPECT_EQ(def.kind(), ResourceKind::Embedded);
  EXPECT_TRUE(def.lock()->state.is_load_error());
  UntypedResource ok = UntypedResource::new_ok(id, ResourceKind::External, std::make_unique<test::TextData>());
  EXPECT_EQ(ok.display_text(), "0e54fe44-0c58-4108-a681-d6eefc88c234:Extern:Ok");
}

TEST(ResourceHandle, StateCopies) {
  ResourceState ok = ResourceState::ok(std::make_unique<test::TextData>("a"));
  ResourceState copy = ok.clone();
  ASSERT_TRUE(copy.is_ok());
  // Cloning a loaded state duplicates the data, so the pointers differ while the text is equal. A
  // cloned error, checked below, still refers to the same error object.
  EXPECT_NE(copy.data(), ok.data());
  EXPECT_EQ(static_cast<test::TextData*>(copy.data())->text, "a");
  ResourceState err = ResourceState::load_error("p", LoadError::message("m"));
  EXPECT_EQ(std::get<2>(err.clone().variant()).error.object(), std::get<2>(err.variant()).error.object());
}

using ResourceHandleDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process, so the handles here keep their state from
// one check to the next. The expected texts are regular expressions, hence the escaped brackets.
TEST(ResourceHandleDeathTest, BrokenInvariantsAndTypedAccessStop) {
  UntypedResource pending = UntypedResource::new_pending(Uuid::new_v4(), ResourceKind::External);
  EXPECT_DEATH(pending.lock()->state.commit(ResourceState::pending()),
               "assertion failed: !matches!\\(state, ResourceState::Pending \\{ .. \\}\\)");
  Resource<test::TextData> typed(pending);
  EXPECT_DEATH((void)typed.data_ref().get(),
               "Attempt to get reference to resource data while it is loading! Type tesmo_test::TextData");
  EXPECT_DEATH((void)typed.data_ref().get_mut(), "Attempt to get reference to resource data while it is loading!");
  Resource<test::TextData> unloaded(UntypedResource::from_header({Uuid::new_v4(), ResourceKind::External, {}}));
  EXPECT_DEATH((void)unloaded.data_ref().get(),
               "Attempt to get reference to resource data while it is unloaded! Type tesmo_test::TextData");
  Resource<test::TextData> failed(UntypedResource::new_load_error(ResourceKind::External, {}, LoadError()));
  EXPECT_DEATH((void)failed.data_ref().get(),
               "which failed to load! Type tesmo_test::TextData. Path: Unknown. Error: LoadError\\(None\\)");
  // A pending handle accepts any type; the mismatch shows when the data is read.
  pending.commit_ok(std::make_unique<test::OtherData>());
  EXPECT_DEATH((void)typed.data_ref().get(), "Type mismatch!");
  // With data present, the conversion itself compares type uuids and stops. The earlier conversion
  // of this handle passed because nothing was loaded yet.
  EXPECT_DEATH(Resource<test::TextData>{pending}, "Resource type mismatch. Expected: " +
                                                   Uuid(test::TextData::TYPE_UUID).to_string() + ". Found: " +
                                                   Uuid(test::OtherData::TYPE_UUID).to_string());
}

}  // namespace
}  // namespace tesmo
