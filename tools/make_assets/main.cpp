// make_assets <folder>: writes the game's models (.glb with their .json metadata, and their
// textures/*.png with the import options of each) and its sounds (sfx/*.ogg, music/*.ogg) into
// the folder, and removes files of those kinds that it no longer makes. The output depends on
// nothing but this program.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "core/save_file.hpp"
#include "tools/make_assets/output.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_assets <assets folder>\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const fs::path dir = argv[1];
  std::error_code ec;
  for (const char* sub : {"sfx", "music", "textures"}) {
    fs::create_directories(dir / sub, ec);
    if (ec) {
      std::fprintf(stderr, "make_assets: cannot create %s: %s\n", (dir / sub).c_str(), ec.message().c_str());
      return 1;
    }
  }
  const auto files = make_assets::generate_files(std::max(1u, std::thread::hardware_concurrency()));
  std::set<fs::path> written;
  size_t total = 0, models = 0, sounds = 0, textures = 0;
  for (const auto& f : files) {
    const fs::path path = (dir / f.path).lexically_normal();
    auto saved = tesmo::save_file(path, f.bytes);
    if (saved.is_err()) {
      std::fprintf(stderr, "make_assets: cannot write %s: %s\n", path.c_str(), saved.error().c_str());
      return 1;
    }
    written.insert(path);
    total += f.bytes.size();
    models += path.extension() == ".glb";
    sounds += path.extension() == ".ogg";
    textures += path.extension() == ".png";
  }
  // A model, texture or sound renamed or dropped since an earlier run must not linger for the game.
  for (const fs::path& sub : {dir, dir / "sfx", dir / "music", dir / "textures"}) {
    for (const auto& entry : fs::directory_iterator(sub, ec)) {
      const fs::path p = entry.path().lexically_normal();
      const auto ext = p.extension();
      const bool ours = ext == ".glb" || ext == ".json" || ext == ".ogg" || ext == ".png" || ext == ".options";
      if (entry.is_regular_file() && ours && !written.count(p)) {
        fs::remove(p, ec);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("make_assets: %zu models, %zu textures and %zu sounds, %.2f MB, in %.2f s\n", models, textures, sounds,
              total / 1048576.0, seconds);
  return 0;
}
