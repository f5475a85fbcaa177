// The tile-set, brush and scene readers and the node entries of the particle, terrain, tile-map and
// navigation-mesh kinds over whatever the fuzzer makes.
#include <cstddef>
#include <cstdint>

#include "core/log.hpp"
#include "scene/testing/node_files_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    tesmo::Log::set_console_enabled(false);
    return true;
  }();
  (void)quiet;
  tesmo::test::node_files_fuzz_one({data, size});
  return 0;
}
