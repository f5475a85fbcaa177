#include "core/testing/own_process.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/sanitizer.hpp"

#ifdef TESMO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace tesmo::test {

void exit_with_test_result() {
  // The other process reports nothing itself; the test in this one shows what it wrote to stderr.
  const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
  bool failed = false;
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (!part.failed()) continue;
    failed = true;
    std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(), part.message());
  }
#ifdef TESMO_ADDRESS_SANITIZER
  // The exit below skips the leak check at exit: what the body leaked is looked for here.
  if (__lsan_do_recoverable_leak_check() != 0) failed = true;
#endif
  std::fflush(stderr);
  // Nothing more of the test runs here: the test's fixture, the statics and the driver's threads
  // are left as they are.
  std::_Exit(failed ? 1 : 0);
}

}  // namespace tesmo::test
