// A fuzzing loop for compilers without libFuzzer: the target's seeds, mutated again and again
// (bytes changed, dropped, put in, blocks copied, cut short), each result fed to
// LLVMFuzzerTestOneInput, under whatever sanitizers the build carries.
//   node_files_fuzz_driven [iterations] [seed]
// Files given after the two numbers are added to the seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "scene/testing/node_files_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
  std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  std::vector<std::vector<uint8_t>> corpus;
  for (auto& seed : tesmo::test::node_file_seeds()) corpus.push_back(std::move(seed.bytes));
  for (int i = 3; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  for (long i = 0; i < iterations; ++i) {
    std::vector<uint8_t> bytes = corpus[random() % corpus.size()];
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int c = 0; c < changes; ++c) {
      const size_t at = bytes.empty() ? 0 : random() % bytes.size();
      switch (random() % 5) {
        case 0:
          if (!bytes.empty()) bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 1:
          if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
        case 3:
          if (bytes.size() > 8) {
            const size_t from = random() % (bytes.size() - 8), length = 1 + random() % 8;
            std::vector<uint8_t> block(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
          }
          break;
        default: bytes.resize(at); break;
      }
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    // Inputs that still read go back into the corpus, so changes pile up on what the readers take.
    if (i % 64 == 0 && tesmo::test::node_files_fuzz_one(bytes) > 0 && corpus.size() < 512) corpus.push_back(bytes);
  }
  std::printf("%ld inputs\n", iterations);
  return 0;
}
