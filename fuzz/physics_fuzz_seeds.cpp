// Writes the stored physics nodes of the damaged-file tests into the folder named on the
// command line, as the fuzzer's first corpus.
#include <cstdio>
#include <string>

#include "scene/testing/physics_fuzz.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: physics_fuzz_seeds <existing folder>\n");
    return 2;
  }
  const auto bytes = tesmo::test::physics_fuzz_seed();
  const std::string path = std::string(argv[1]) + "/physics_seed.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
  std::fclose(f);
  return 0;
}
