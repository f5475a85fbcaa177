// The program cache: its entries read back only for their own driver and sources and never
// when damaged; programs load from it instead of compiling, and whatever cannot be used is built
// again and written anew.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fake_fixture.hpp"
#include "graphics/gl/program_cache.hpp"

namespace tesmo::gl {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The baseline entry: the damage cases below change one thing in its encoded form, or one part of
// this key, so each error can be traced to a single cause.
const ProgramKey KEY{"Mesa\nllvmpipe\n4.5 Mesa 22.3.6", "vertex text", "fragment text"};
const ProgramBinary BINARY{0x1234, {1, 2, 3, 4, 5}};

// Encodes one entry, proves it decodes to an equal binary, then runs a table in which each row
// breaks one thing. The whole error text is compared, so the order of the decoder's checks
// matters: a wrong version must be reported as such and not as a failed checksum.
TEST(ProgramEntry, ReadsBackOnlyForItsKeyAndUndamaged) {
  const std::vector<std::uint8_t> entry = encode_program_entry(KEY, BINARY);
  ASSERT_TRUE(decode_program_entry(entry, KEY).is_ok());
  EXPECT_EQ(decode_program_entry(entry, KEY).value(), BINARY);

  // Works on a copy, so the shared entry stays whole for the other rows. An offset past the end
  // makes at() throw instead of writing out of bounds.
  auto changed = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = entry;
    bytes.at(at) = value;
    return bytes;
  };
  // Each of these keys differs from KEY in exactly one part, down to a single added space, while
  // the entry itself stays undamaged.
  ProgramKey other_driver = KEY, other_vertex = KEY, other_fragment = KEY;
  other_driver.driver += " (updated)";
  other_vertex.vertex += " ";
  other_fragment.fragment = "";
  // The entry ends with the binary followed by an 8-byte checksum, so this is the offset of the
  // first of the 5 binary bytes. Changing it from 1 to 9 leaves all lengths right, and only the
  // checksum can notice.
  const std::size_t binary_at = entry.size() - 8 - BINARY.bytes.size();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ProgramKey key;
    const char* error;
  } cases[] = {
      {"empty", {}, KEY, "not a program cache entry"},
      {"magic", changed(0, 'X'), KEY, "not a program cache entry"},
      {"version", changed(4, 2), KEY, "entry format 2 is not 1"},
      {"cut in the key", std::vector<std::uint8_t>(entry.begin(), entry.begin() + 20), KEY, "cut short"},
      {"cut in the checksum", std::vector<std::uint8_t>(entry.begin(), entry.end() - 1), KEY, "cut short"},
      // A length past the end of the file, however large.
      {"driver length", changed(11, 0xFF), KEY, "cut short"},
      {"a byte of the binary", changed(binary_at, 9), KEY, "damaged (checksum)"},
      {"one byte more", [&] {
         // The extra zero comes after the checksum, so everything before it is still valid and the
         // surplus length alone must cause the refusal.
         auto bytes = entry;
         bytes.push_back(0);
         return bytes;
       }(), KEY, "bytes after the end"},
      {"another driver", entry, other_driver, "written by another driver"},
      {"another vertex stage", entry, other_vertex, "of other sources"},
      {"another fragment stage", entry, other_fragment, "of other sources"},
      {"no binary", encode_program_entry(KEY, ProgramBinary{0x1234, {}}), KEY, "empty binary"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_program_entry(c.bytes, c.key);
    // Stops here if a spoiled entry was accepted, since error() below needs a failed result.
    ASSERT_TRUE(decoded.is_err()) << c.what;
    EXPECT_EQ(decoded.error(), c.error) << c.what;
  }
}

TEST(ProgramEntry, TheFileNameFollowsTheWholeKey) {
  ProgramKey other = KEY;
  other.fragment += "x";
  EXPECT_NE(KEY.hash(), other.hash());
  // The split between the parts counts: moving text from one stage to the other is another key.
  EXPECT_NE((ProgramKey{"d", "ab", "c"}.hash()), (ProgramKey{"d", "a", "bc"}.hash()));
}

TEST(ProgramCacheFolder, XdgCacheHomeWhenAbsoluteElseTheHomeCache) {
  const char* saved_xdg = std::getenv("XDG_CACHE_HOME");
  const char* saved_home = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate the text getenv points to.
  // After the loop the two raw pointers serve only to tell whether the variable was set.
  const std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;
    // No value means that no folder can be chosen, as when XDG_CACHE_HOME is empty and HOME is
    // unset.
    std::optional<std::string> want;
  } cases[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u/tesmo/programs"},
      {"relative/cache", "/home/u", "/home/u/.cache/tesmo/programs"},
      {nullptr, "/home/u", "/home/u/.cache/tesmo/programs"},
      {"", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_CACHE_HOME", c.xdg, 1);
    else unsetenv("XDG_CACHE_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    auto folder = default_program_cache_folder();
    EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.want) << (c.xdg ? c.xdg : "-");
  }
  // Puts the process environment back for the tests that run later. The loop uses only EXPECT
  // checks, which do not return early, so a failed row still gets here.
  if (saved_xdg) setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  if (saved_home) setenv("HOME", home.c_str(), 1);
  else unsetenv("HOME");
}

// A server on the fake with its program cache in a folder of the test's own.
class ProgramCacheTest : public FakeServerTest {
 protected:
  void SetUp() override {
    // Must be set before the cache is turned on: with a count of 0 the server keeps no program
    // cache, as the last test checks.
    fake.integers[GL_NUM_PROGRAM_BINARY_FORMATS] = 1;
    make();
    server().use_program_cache(folder);
  }
  void TearDown() override {
    FakeServerTest::TearDown();
    // remove_all also copes with a missing folder and with the plain file that the last test
    // leaves at this path.
    std::filesystem::remove_all(folder);
  }
  // The server of a later run of the program: same driver, same folder.
  void restart() {
    // Call counts start anew with the new server, so a count read after a restart covers that run
    // only. The files in the folder stay.
    make();
    server().use_program_cache(folder);
  }
  GpuResult<GpuProgram> build() {
    // Name, sources and resources are fixed, so a repeated call asks for the same entry. The
    // texture at binding 0 lets a test check that samplers are set up on a loaded program too.
    const std::vector<ShaderResourceDefinition> resources = {{"diffuse", shader_resource::Texture{}, 0}};
    return iface().create_program("Sky", "void main(){}", 0, "void main(){}", 0, resources);
  }
  std::vector<std::filesystem::path> entries() const {
    std::vector<std::filesystem::path> out;
    // directory_iterator throws on a missing folder, and the folder need not exist before
    // something is written.
    if (std::filesystem::exists(folder))
      for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path());
    return out;
  }

  std::filesystem::path folder = std::filesystem::temp_directory_path() / "program-cache";
};

TEST_F(ProgramCacheTest, TheFirstRunCompilesAndKeepsTheBinaryTheNextLoadsIt) {
  ASSERT_TRUE(build().is_ok());
  // One compile for the vertex stage and one for the fragment stage.
  EXPECT_EQ(fake.count("glCompileShader"), 2u);
  ASSERT_EQ(fake.count("glProgramParameteri"), 1u);
  EXPECT_THAT(fake.calls_starting("glProgramParameteri")[0], HasSubstr("GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1)"));
  ASSERT_EQ(entries().size(), 1u);

  restart();
  auto loaded = build();
  ASSERT_TRUE(loaded.is_ok());
  EXPECT_EQ(fake.count("glCompileShader"), 0u);
  EXPECT_EQ(fake.count("glProgramBinary"), 1u);
  // Its sampler is bound to its unit as for a compiled program.
  EXPECT_EQ(fake.count("glUniform1i(7, 0)"), 1u);
  EXPECT_THAT(CapturedLog::lines(), Contains("[INFO]: Shader Sky loaded from the program cache!"));

  // Other sources are another entry.
  ASSERT_TRUE(iface().create_program("Sky", "void main(){ }", 0, "void main(){}", 0, {}).is_ok());
  // Still counted from the restart: the loaded program added 0 compiles and this one adds 2. One
  // extra space in the vertex source is enough to miss the first entry.
  EXPECT_EQ(fake.count("glCompileShader"), 2u);
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(ProgramCacheTest, WhatCannotBeUsedIsBuiltAgainAndWrittenAnew) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
    bool driver_refuses;
  } cases[] = {
      {"cut short", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 10); }, false},
      {"overwritten",
       [](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "garbage"; },
       false},
      {"refused by the driver", [](const std::filesystem::path&) {}, true},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder and a willing driver, since the case before may have
    // left a file behind or set the fake to refuse binaries.
    std::filesystem::remove_all(folder);
    fake.accepts_binaries = true;
    restart();
    ASSERT_TRUE(build().is_ok());
    ASSERT_EQ(entries().size(), 1u);
    c.spoil(entries()[0]);
    fake.accepts_binaries = !c.driver_refuses;

    restart();
    // Drops what the earlier build and the restart logged, so the message looked for below must
    // come from the rebuild.
    CapturedLog::lines().clear();
    auto rebuilt = build();
    ASSERT_TRUE(rebuilt.is_ok()) << c.what;
    EXPECT_EQ(fake.count("glCompileShader"), 2u) << c.what;
    // A damaged file is turned down before GL sees it, giving 0 calls. A sound entry does reach
    // the driver, so its refusal shows as 1 call.
    EXPECT_EQ(fake.count("glProgramBinary"), c.driver_refuses ? 1u : 0u) << c.what;
    EXPECT_THAT(CapturedLog::lines(), Contains(HasSubstr("it is built again"))) << c.what;
    // The entry written anew is whole again.
    std::ifstream in(entries().at(0), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The key holds the full text handed to the driver, not the short bodies given to
    // create_program, so the sources are read back from the fake. The vertex source comes first in
    // the container, then the fragment source.
    ProgramKey key{server().driver_text(), fake.shader_sources.begin()->second,
                   std::next(fake.shader_sources.begin())->second};
    EXPECT_TRUE(decode_program_entry(bytes, key).is_ok()) << c.what;
  }
}

TEST_F(ProgramCacheTest, WithoutBinariesOrAWritableFolderProgramsStillCome) {
  // Overrides the count set in SetUp, and needs the restart to take effect.
  fake.integers[GL_NUM_PROGRAM_BINARY_FORMATS] = 0;
  restart();
  EXPECT_EQ(server().program_cache(), nullptr);
  EXPECT_THAT(CapturedLog::lines(), Contains(HasSubstr("The driver keeps no program binaries")));
  ASSERT_TRUE(build().is_ok());
  EXPECT_TRUE(entries().empty());

  // A file where the folder should be: nothing can be written, which is said once.
  fake.integers[GL_NUM_PROGRAM_BINARY_FORMATS] = 1;
  std::ofstream(folder) << "in the way";
  restart();
  ASSERT_TRUE(build().is_ok());
  // This program declares no texture, so its sources differ from the first one's and it needs an
  // entry of its own. Two builds with one warning show that the message is not repeated.
  ASSERT_TRUE(iface().create_program("Other", "void main(){}", 0, "void main(){}", 0, {}).is_ok());
  std::size_t warnings = 0;
  for (const std::string& line : CapturedLog::lines()) warnings += line.find("cannot be written") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
}

}  // namespace
}  // namespace tesmo::gl
