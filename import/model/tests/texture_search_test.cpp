// The search for a model's texture file by the model's import options: beside the model and up
// its folders, in a materials folder, as the file names it, and through the working tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "import/model/texture_search.hpp"
#include "resource/testing/fakes.hpp"

namespace tesmo {
namespace {

using Kind = MaterialSearchOptions::Kind;

TEST(ModelTextureSearch, ByOptions) {
  struct Case {
    const char* name;
    MaterialSearchOptions options;
    std::vector<std::string> files;
    std::optional<std::string> found;
  } cases[] = {
      {"the model's own folder first", {}, {"a/b/t.png", "a/t.png", "t.png"}, "a/b/t.png"},
      {"then its parents", {}, {"a/t.png", "t.png"}, "a/t.png"},
      {"up to the working folder", {}, {"t.png"}, "t.png"},
      {"never below the model", {}, {"a/b/c/t.png"}, std::nullopt},
      {"a materials folder, unchecked", MaterialSearchOptions::materials_directory("mat"), {}, "mat/t.png"},
      {"the path as the file names it", {Kind::UsePathDirectly, {}}, {}, "maps/t.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto io = std::make_shared<test::MemoryIo>();
    for (const std::string& file : c.files) io->put(file, "");
    EXPECT_EQ(block_on(find_model_texture("t.png", "maps/t.png", "a/b/m.fbx", c.options, io)), c.found);
  }
}

TEST(ModelTextureSearch, WorkingTreeDepthFirstWithoutLinks) {
  namespace fs = std::filesystem;
  // A folder outside the tree, reached from inside only through a link.
  std::string outside = (fs::temp_directory_path() / "tesmo-outside-XXXXXX").string();
  ASSERT_NE(::mkdtemp(outside.data()), nullptr);
  std::ofstream(fs::path(outside) / "t.png") << "x";
  {
    test::ScratchFolder tree;
    fs::create_directory_symlink(outside, "link");
    auto io = std::make_shared<FsResourceIo>();
    const MaterialSearchOptions working{Kind::WorkingDirectory, {}};
    EXPECT_EQ(block_on(find_model_texture("t.png", "", "m.fbx", working, io)), std::nullopt);

    fs::create_directories("d/e");
    std::ofstream("d/e/t.png") << "x";
    EXPECT_EQ(block_on(find_model_texture("t.png", "", "m.fbx", working, io)), "d/e/t.png");
    std::ofstream("d/t.png") << "x";  // a folder comes before the folders inside it
    EXPECT_EQ(block_on(find_model_texture("t.png", "", "m.fbx", working, io)), "d/t.png");
    fs::remove_all("d");
    fs::remove("link");
  }
  fs::remove_all(outside);
}

}  // namespace
}  // namespace tesmo
