// How instantiated nodes are matched with the nodes of the model they came from.
#pragma once

#include <cstdint>

namespace tesmo {

enum class NodeMapping : uint8_t {
  UseNames = 0,
  UseHandles = 1,
};

}  // namespace tesmo
