/*
 * Formats an index and generation pair as text in three layouts; debug_text for a typed Handle<T>
 * forwards to the first, the other two take an ErasedHandle.
 */
#include "core/pool/handle.hpp"

namespace tesmo {

std::string handle_debug_text(uint32_t index, uint32_t generation) {
  return "[Idx: " + std::to_string(index) + "; Gen: " + std::to_string(generation) + "]";
}

std::string debug_text(const ErasedHandle& handle) {
  return "ErasedHandle { index: " + std::to_string(handle.index) +
         ", generation: " + std::to_string(handle.generation) + " }";
}

std::string short_text(const ErasedHandle& handle) {
  return std::to_string(handle.index) + ":" + std::to_string(handle.generation);
}

}  // namespace tesmo
