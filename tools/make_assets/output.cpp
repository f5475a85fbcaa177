#include "tools/make_assets/output.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "tools/make_assets/model.hpp"
#include "tools/make_assets/sound.hpp"

namespace make_assets {

std::vector<OutputFile> generate_files(unsigned threads) {
  const std::vector<ModelRecipe> models = all_models();
  const std::vector<SoundRecipe> sounds = sound_recipes();
  // Sounds first: they take longest, so they start while the models are made.
  const size_t jobs = sounds.size() + models.size();
  std::vector<std::vector<OutputFile>> results(jobs);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < jobs; i = next++) {
      if (i < sounds.size()) {
        results[i].push_back({sounds[i].path, make_sound(sounds[i])});
      } else {
        ModelFile f = make_model(models[i - sounds.size()]);
        results[i].push_back({f.name + ".glb", std::move(f.glb)});
        results[i].push_back({f.name + ".json", std::vector<uint8_t>(f.meta.begin(), f.meta.end())});
        for (auto& t : f.textures) results[i].push_back(std::move(t));
      }
    }
  };
  threads = std::clamp(threads, 1u, 16u);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  std::vector<OutputFile> out;
  // A texture drawn by several models is written once. Its name holds a digest of its bytes,
  // so two files of one name are the same file.
  std::set<std::string> textures;
  for (size_t i = sounds.size(); i < jobs; ++i) {
    for (auto& f : results[i]) {
      if (f.path.starts_with("textures/") && !textures.insert(f.path).second) continue;
      out.push_back(std::move(f));
    }
  }
  for (size_t i = 0; i < sounds.size(); ++i) {
    for (auto& f : results[i]) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace make_assets
