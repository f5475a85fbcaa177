/*
 * Runs the writer once and saves the one visitor it filled twice, so both forms hold the same
 * data.
 */
#include "scene/testing/stored_forms.hpp"

#include <string>

#include "core/visitor/visitor.hpp"

namespace tesmo::test {

std::vector<std::vector<uint8_t>> both_forms(FunctionRef<void(Visitor&)> write) {
  Visitor visitor;
  write(visitor);
  std::string text = save_ascii_to_string(visitor);
  return {save_binary_to_vec(visitor).value(), std::vector<uint8_t>(text.begin(), text.end())};
}

}  // namespace tesmo::test
