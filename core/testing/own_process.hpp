// A test's body run in a process of its own: for code that keeps process-wide state set on first
// use (a setting read once from the environment), which a test run before in the same program may
// have set already.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace tesmo::test {

// Writes the current test's failures to stderr and ends the process at once, with status 1 when
// there were any.
[[noreturn]] void exit_with_test_result();

// Runs `body` in this program started again for the current test alone, and fails the test when a
// check in it fails (its messages shown with the failure). The other process has run nothing
// else, and what it changes (the environment, process-wide state) stays there.
template <class Body>
void in_own_process(Body&& body) {
  // The default style forks: the other process would start with this one's state.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((body(), exit_with_test_result()), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace tesmo::test
