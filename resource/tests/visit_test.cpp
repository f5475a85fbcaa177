/*
 * Saves resource handles through a Visitor and loads them back, using a manager that runs on
 * in-memory files. The fixture gives that manager a text loader and a constructor for the text
 * payload. Its round trip writes each handle under a numbered region name, encodes the result as
 * binary or text, and reads the regions into fresh handles. A reader needs the manager on its
 * blackboard before the first handle is visited.
 */
#include <gtest/gtest.h>

#include "resource/manager.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

class ResourceVisitTest : public ::testing::Test {
 protected:
  ResourceVisitTest()
      : io(std::make_shared<test::MemoryIo>()),
        manager(std::make_shared<ResourceManager>(io, std::make_shared<TaskPool>(1))) {
    auto s = manager->state();
    set_loader(*lock_with_timeout(*s->loaders), std::make_unique<test::TextLoader>());
    add_constructor<test::TextData>(*s->constructors);
  }

  // Writes the members, then reads them back through the binary or the text form.
  std::vector<UntypedResource> round_trip(std::vector<UntypedResource> handles, bool text) {
    Visitor writer;
    for (size_t i = 0; i < handles.size(); ++i)
      EXPECT_TRUE(handles[i].visit("R" + std::to_string(i), writer).is_ok());
    Bytes bytes = text ? [&] { std::string t = save_ascii_to_string(writer); return Bytes(t.begin(), t.end()); }()
                       : save_binary_to_vec(writer).value();
    Visitor reader = load_from_bytes(bytes).value();
    reader.blackboard_insert(manager);
    // Reading starts from default handles, and the numbering must match the writing loop, since
    // handle i is found by the name "R" plus i.
    std::vector<UntypedResource> out(handles.size());
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_TRUE(out[i].visit("R" + std::to_string(i), reader).is_ok());
    return out;
  }

  // Declared first and so destroyed last, the capture covers the whole life of the manager.
  test::LogCapture log;
  // Must stay ahead of manager: members are initialised in declaration order, and the manager is
  // built from io.
  std::shared_ptr<test::MemoryIo> io;
  std::shared_ptr<ResourceManager> manager;
};

TEST_F(ResourceVisitTest, ExternalEmbeddedAndDefaultInBothForms) {
  io->put("data/a.txt", "external");
  manager->load_registry();
  UntypedResource external = manager->request_untyped("data/a.txt").value();
  // Waiting here makes sure the resource has finished loading before it is saved.
  ASSERT_TRUE(test::wait(external).is_ok());
  UntypedResource embedded = UntypedResource::new_embedded(std::make_unique<test::TextData>("inside"));
  UntypedResource def;
  for (bool text : {false, true}) {
    auto back = round_trip({external, external, embedded, embedded, def}, text);
    EXPECT_EQ(back[0], external);  // resolved to the listed handle
    EXPECT_EQ(back[1], external);
    EXPECT_EQ(back[2], back[3]);  // one shared block, read once
    EXPECT_EQ(back[2].resource_uuid(), embedded.resource_uuid());
    EXPECT_EQ(back[2].kind(), ResourceKind::Embedded);
    EXPECT_EQ(Resource<test::TextData>(back[2]).data_ref()->text, "inside");
    EXPECT_EQ(back[4].resource_uuid(), def.resource_uuid());
    // A default handle comes back as a failed resource with the default error text, not as an
    // empty one.
    EXPECT_EQ(test::wait(back[4]).error().display_text(), DEFAULT_RESOURCE_ERROR);
  }
}

TEST_F(ResourceVisitTest, StoredLayoutAndFailures) {
  UntypedResource embedded = UntypedResource::new_embedded(std::make_unique<test::TextData>("x"));
  Visitor writer;
  ASSERT_TRUE(embedded.visit("A", writer).is_ok());
  // The same handle is written under a second name, to show that the payload is not stored again.
  ASSERT_TRUE(embedded.visit("B", writer).is_ok());
  std::string text = save_ascii_to_string(writer);
  EXPECT_NE(text.find("ArcData"), std::string::npos);
  EXPECT_EQ(text.find("ArcData"), text.rfind("ArcData"));  // the data is written once

  // A typed member that holds another data type is refused with both uuids.
  Visitor reader = load_from_bytes(save_binary_to_vec(writer).value()).value();
  reader.blackboard_insert(manager);
  Resource<test::OtherData> other;
  // Region "A" holds a TextData, so a handle that requires OtherData has to refuse it.
  auto r = other.visit("A", reader);
  ASSERT_TRUE(r.is_err());
  EXPECT_NE(r.error().to_string().find("Untyped resource has " + Uuid(test::TextData::TYPE_UUID).to_string() +
                                       " type, but the required type is " +
                                       Uuid(test::OtherData::TYPE_UUID).to_string()),
            std::string::npos);

  // A missing region: logged, and the untyped handle takes the error.
  UntypedResource missing;
  // The failure is both returned and stored in the handle's state, so later users of the handle
  // see it as well.
  EXPECT_TRUE(missing.visit("Nope", reader).is_err());
  EXPECT_TRUE(log.has("Resource error for untyped resource: "));
  EXPECT_TRUE(missing.lock()->state.is_load_error());
}

}  // namespace
}  // namespace tesmo
