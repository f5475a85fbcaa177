// Stored physics nodes over whatever the fuzzer makes: read, placed in a graph and stepped.
#include <cstddef>
#include <cstdint>

#include "core/log.hpp"
#include "scene/testing/physics_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    tesmo::Log::set_console_enabled(false);
    return true;
  }();
  (void)quiet;
  tesmo::test::physics_fuzz_one({data, size});
  return 0;
}
