// The two stored forms of what a writer visits, for round trips through both.
#pragma once

#include <cstdint>
#include <vector>

#include "core/function_ref.hpp"

namespace tesmo {
class Visitor;
}

namespace tesmo::test {

// The binary form, then the text form, of one visitor the writer filled.
std::vector<std::vector<uint8_t>> both_forms(FunctionRef<void(Visitor&)> write);

}  // namespace tesmo::test
