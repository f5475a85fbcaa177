// Both FBX readers, the scene and the conversion steps over whatever the fuzzer makes.
#include <cstddef>
#include <cstdint>

#include "core/log.hpp"
#include "import/fbx/testing/fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    tesmo::Log::set_console_enabled(false);
    return true;
  }();
  (void)quiet;
  tesmo::test::fbx_fuzz_one({data, size});
  return 0;
}
