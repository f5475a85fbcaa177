/*
 * Checks the path helpers and the file system backend behind resource loading. The first tests are
 * pure text work: extensions, caseless comparison, side-file names, path equality and the key that
 * must agree with it. The rest call FsResourceIo, first to bring paths to one form relative to the
 * working folder, then to list, read and replace real files. Tests that create files make a
 * ScratchFolder first, because their relative paths depend on the current folder. Asynchronous
 * calls are run to their result with block_on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "resource/io.hpp"
#include "resource/path.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

// An empty extension and no extension are different answers: "name." gives an empty text, while
// ".hidden" and "noext" give nullopt. A dot in a folder name does not count, so "dir.d/file" has
// none, and letter case is kept.
TEST(ResourcePath, ExtensionOf) {
  struct Case {
    const char* path;
    std::optional<std::string_view> ext;
  } cases[] = {
      {"foo.fbx", "fbx"},     {"a.b.c", "c"},       {"name.", ""},         {".hidden", std::nullopt},
      {"noext", std::nullopt}, {"a/..", std::nullopt}, {"dir.d/file", std::nullopt}, {"x\\y.PNG", "PNG"},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.path), c.ext) << c.path;
}

TEST(ResourcePath, EqIgnoreCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"PNG", "png", true}, {"Png", "pNG", true}, {"pn", "png", false},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true},  // ÉTÉ / été
      // The Kelvin sign lowercases to "k": three bytes against one, so the byte lengths differ.
      {"\xE2\x84\xAA", "k", false},
      // Equal byte lengths, different character counts: the first pair matches, but the
      // characters left over must not be skipped.
      {"\xE2\x84\xAA", "kxx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(eq_ignore_case_utf8(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// The suffix is added to the whole name and does not replace the extension, so files that differ
// only in extension get separate side files. "name." keeps its own dot and becomes
// "name..options".
TEST(ResourcePath, OptionsAndMetadataPaths) {
  EXPECT_EQ(import_options_path("models/car.glb"), "models/car.glb.options");
  EXPECT_EQ(import_options_path("data/noext"), "data/noext.options");
  EXPECT_EQ(import_options_path("data/name."), "data/name..options");
  EXPECT_EQ(metadata_path("data/textures/a.png"), "data/textures/a.png.meta");
  EXPECT_EQ(metadata_path("readme"), "readme.meta");
}

TEST(ResourcePath, EqualityAndQuoting) {
  EXPECT_TRUE(path_eq("data/a.png", "data\\a.png"));
  // Both sides come down to the components data and a.png, since doubled slashes, a trailing slash
  // and "." add nothing. A leading slash does count, as the next check shows.
  EXPECT_TRUE(path_eq("data//a.png/", "data/./a.png"));
  EXPECT_FALSE(path_eq("data/a.png", "/data/a.png"));
  // Six characters become eleven: the backslash, the quote and the newline take two each, and a
  // quote is added at either end.
  EXPECT_EQ(path_quoted("a\\b\"c\n"), "\"a\\\\b\\\"c\\n\"");
}

// Index keys must agree with path_eq on every pair, both ways.
TEST(ResourcePath, KeyEqualExactlyWhenPathsAre) {
  // The list mixes spellings of one path with near misses. "dataa.png" catches a key that drops
  // separators, and "data/a.pn" one that compares only a prefix.
  const std::vector<std::string> paths = {"data/a.png", "data\\a.png", "data//a.png/", "data/./a.png",
                                          "./data/a.png", "/data/a.png", "\\data/a.png", "//data/a.png",
                                          "data/a.png/.", "data/a.pn", "dataa.png", "data", "", "/", "\\",
                                          ".", "./", "a/../b", "a/b", "/."};
  // Both directions matter to an index: equal keys for different paths would find the wrong entry,
  // and different keys for equal paths would miss the right one.
  for (const std::string& a : paths)
    for (const std::string& b : paths)
      EXPECT_EQ(path_key(a) == path_key(b), path_eq(a, b)) << a << " | " << b;
}

TEST(ResourceIo, CanonicalizeRelative) {
  FsResourceIo io;
  // Relative paths are resolved as text, so "data/x" need not exist for the ".." after it to
  // cancel it.
  for (const char* p : {"data\\textures\\a.png", "./data//textures/a.png", "data/x/../textures/a.png"})
    EXPECT_EQ(io.canonicalize_path(p).value(), "data/textures/a.png") << p;
  // A path whose components all cancel out becomes ".", not an empty text.
  EXPECT_EQ(io.canonicalize_path(".").value(), ".");
  EXPECT_EQ(io.canonicalize_path("a/..").value(), ".");
  // In "a/../../b.png" the first ".." cancels a, and the second has nothing left to cancel, so the
  // path would leave the working folder.
  for (const char* p : {"../a.png", "a/../../b.png"})
    EXPECT_EQ(io.canonicalize_path(p).error().to_string(), "Path may not start with ..") << p;
  EXPECT_EQ(io.canonicalize_path("\\a.png").error().to_string(), "Invalid path: \"\\\\a.png\"");
  // Bytes that are not UTF-8 become the replacement character, one for each broken sequence.
  const std::pair<const char*, const char*> lossy[] = {
      {"data/\xff.png", "data/\xEF\xBF\xBD.png"},
      {"d\xc3/./\xe9t\xc3\xa9.png", "d\xEF\xBF\xBD/\xEF\xBF\xBDt\xC3\xA9.png"},
      {"x/\xf0\x9f\x98/../a\x80\x80.png", "x/a\xEF\xBF\xBD\xEF\xBF\xBD.png"},
  };
  // In the last case the cut-off four-byte sequence vanishes with its folder at "..", and the two
  // stray 0x80 bytes give two replacement characters.
  for (const auto& [raw, text] : lossy) EXPECT_EQ(io.canonicalize_path(raw).value(), text) << raw;
}

TEST(ResourceIo, CanonicalizeAbsolute) {
  test::ScratchFolder scratch;
  std::filesystem::create_directory("data");
  // The folder is taken in canonical form, with links resolved, because the expected error texts
  // contain the resolved path.
  std::string cwd = std::filesystem::canonical(".").string();
  FsResourceIo io;
  EXPECT_EQ(io.canonicalize_path(cwd + "/data/a.png").value(), "data/a.png");
  EXPECT_EQ(io.canonicalize_path(cwd + "/data/../data/a.png").value(), "data/a.png");
  EXPECT_EQ(io.canonicalize_path(cwd + "/data/\xfe.png").value(), "data/\xEF\xBF\xBD.png");
  // The folder part is what gets resolved on disk. data/a.png is accepted above without existing,
  // but a missing folder is an error that names the folder.
  auto missing = io.canonicalize_path(cwd + "/nope/a.png");
  // Finding the text at position 0 is a starts-with test; the system's own reason after it is left
  // open.
  EXPECT_EQ(missing.error().to_string().rfind("Io error: Unable to canonicalize '" + cwd + "/nope'. Reason: ", 0), 0u);
  // The parent folder exists, so resolving succeeds; the failure comes from removing the working
  // folder's prefix.
  auto outside = io.canonicalize_path(cwd + "/../a.png");
  std::string parent = std::filesystem::path(cwd).parent_path().string();
  EXPECT_EQ(outside.error().to_string(),
            "Io error: unable to strip prefix from '" + parent + "/a.png'! Reason: prefix not found");
}

TEST(ResourceIo, ValidFileNames) {
  FsResourceIo io;
  // An empty name passes, so a caller that needs a name must check for that itself. Separators are
  // refused below, since this judges one name and not a path.
  for (const char* ok : {"a.png", "", "my file (1).txt", "\xC3\xA9t\xC3\xA9"}) EXPECT_TRUE(io.is_valid_file_name(ok)) << ok;
  for (const char* bad : {"a?", "a|b", "a\tb", "a/b", "a:b", "a\\b", "\"", "a*", "<", ">"})
    EXPECT_FALSE(io.is_valid_file_name(bad)) << bad;
}

TEST(ResourceIo, DirectoriesFilesAndTests) {
  test::ScratchFolder scratch;
  FsResourceIo io;
  // A missing folder is an error when read, while an existing empty one gives an empty list.
  // Walking a missing folder gives an empty list without an error.
  EXPECT_TRUE(block_on(io.read_directory("missing")).is_err());
  std::filesystem::create_directories("root/sub/deeper");
  std::ofstream("root/file.bin") << "0123456789";
  EXPECT_TRUE(block_on(io.read_directory("root/sub/deeper"))->empty());
  auto entries = block_on(io.read_directory("root")).value();
  // Directory order is not specified, so the entries are sorted before they are compared.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"root/file.bin", "root/sub"}));
  // The walk includes its starting folder, so depth 0 gives just that.
  EXPECT_EQ(block_on(io.walk_directory("root", 0)), std::vector<std::string>{"root"});
  EXPECT_EQ(block_on(io.walk_directory("root/sub", 5)), (std::vector<std::string>{"root/sub", "root/sub/deeper"}));
  EXPECT_TRUE(block_on(io.walk_directory("missing", 3)).empty());
  EXPECT_TRUE(io.exists_sync("root"));
  EXPECT_FALSE(block_on(io.is_file("root")));
  EXPECT_TRUE(block_on(io.is_file("root/file.bin")));
  EXPECT_FALSE(block_on(io.is_dir("missing")));
  auto reader = block_on(io.file_reader("root/file.bin")).value();
  uint8_t buf[4];
  EXPECT_EQ(*reader->read(buf), 4u);
  // byte_count is the size of the whole file, not what remains: it is still 10 after four bytes
  // were read.
  EXPECT_EQ(reader->byte_count(), 10u);
  EXPECT_EQ(block_on(io.load_file("root/file.bin"))->size(), 10u);
  EXPECT_EQ(block_on(io.load_file("nope")).error().kind, FileAccessError::Kind::Io);
}

TEST(ResourceIo, ReplacingWriteLeavesNoTemporaryFile) {
  test::ScratchFolder scratch;
  FsResourceIo io;
  std::filesystem::create_directory("d");
  std::string text = "new";
  std::ofstream("d/x.meta") << "old";
  ASSERT_TRUE(io.save_file_sync("d/x.meta", std::span(reinterpret_cast<const uint8_t*>(text.data()), 3)).is_ok());
  Bytes back = block_on(io.load_file("d/x.meta")).value();
  EXPECT_EQ(std::string(back.begin(), back.end()), "new");
  // One entry in the folder shows that the save left nothing beside its target.
  EXPECT_EQ(block_on(io.read_directory("d"))->size(), 1u);
  // A folder that does not exist: the error comes back in the file system's words.
  auto missing = io.save_file_sync("nope/x.meta", std::span(reinterpret_cast<const uint8_t*>(text.data()), 3));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error(), io_error("No such file or directory (os error 2)"));
  // A registry kept elsewhere behind a link: the link stays and the file behind it changes.
  std::filesystem::create_symlink("x.meta", "d/link.meta");
  // The link's target is relative to the link's own folder, so this writes d/x.meta. Two bytes
  // replace three, and reading back "ne" shows that no old tail remains.
  ASSERT_TRUE(io.save_file_sync("d/link.meta", std::span(reinterpret_cast<const uint8_t*>(text.data()), 2)).is_ok());
  EXPECT_TRUE(std::filesystem::is_symlink("d/link.meta"));
  back = block_on(io.load_file("d/x.meta")).value();
  EXPECT_EQ(std::string(back.begin(), back.end()), "ne");
  EXPECT_EQ(block_on(io.read_directory("d"))->size(), 2u);
}

}  // namespace
}  // namespace tesmo
