/*
 * Turns the texture name given by an imported model into the path to load, with one strategy per
 * search kind; only the two searching kinds have to wait on the resource io.
 */
#include "import/model/texture_search.hpp"

#include <string_view>
#include <unordered_set>

#include "resource/path.hpp"

namespace tesmo {

// Strings and options are taken by value because the coroutine frame keeps them across each
// co_await.
Task<std::optional<std::string>> find_model_texture(std::string name, std::string direct_path,
                                                    std::string model_path, MaterialSearchOptions options,
                                                    std::shared_ptr<ResourceIo> io) {
  switch (options.kind) {
    case MaterialSearchOptions::Kind::MaterialsDirectory: co_return path_join(options.directory.string(), name);
    case MaterialSearchOptions::Kind::UsePathDirectly: co_return direct_path;
    case MaterialSearchOptions::Kind::RecursiveUp: {
      for (std::optional<std::string> folder = path_parent(model_path); folder; folder = path_parent(*folder)) {
        std::string candidate = path_join(*folder, name);
        auto exists = io->exists(candidate);
        if (co_await exists) co_return candidate;
        // The empty folder is the last one tried, so "tex.png" alone is tested before the loop
        // stops.
        if (folder->empty()) break;
      }
      co_return std::nullopt;
    }
    case MaterialSearchOptions::Kind::WorkingDirectory: {
      // The walk lists links below the start without entering them, so a candidate it lists
      // lies in a folder reached through no directory link.
      auto walk = io->walk_directory(".", SIZE_MAX);
      std::vector<std::string> entries = co_await walk;
      // The views point into entries, so that vector must stay unchanged while the set is in use.
      const std::unordered_set<std::string_view> listed(entries.begin(), entries.end());
      for (const std::string& entry : entries) {
        // Entries that are files are joined too; such a path is simply not in the listing.
        std::string candidate = path_join(entry, name);
        if (listed.contains(candidate)) co_return candidate;
      }
      co_return std::nullopt;
    }
  }
  co_return std::nullopt;
}

}  // namespace tesmo
