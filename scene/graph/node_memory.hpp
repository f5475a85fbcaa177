// Memory for node kinds. Every kind holds a Base whose global matrix starts a cache line of its
// own, so every kind is over-aligned, and the C library's aligned allocation splits and frees
// pieces of a larger block on every call. A scene load makes and a scene drop frees nodes by the
// thousand: they are kept here instead, in slabs of slots of one size, so that nodes made one
// after another lie next to each other at one stride, in the order the graph's walks visit them.
// The memory stays with the process for the next nodes once it has held nodes. The physics
// world's native bodies, which its step goes through in the order they were made, come from here
// too.
#pragma once

#include <cstddef>

namespace tesmo {

// A slot of at least `size` bytes at `alignment` (a power of two); never null (fails like new).
void* allocate_node_memory(std::size_t size, std::size_t alignment);
// Gives back a slot of allocate_node_memory with the same size and alignment; null is ignored.
void free_node_memory(void* pointer, std::size_t size, std::size_t alignment) noexcept;

// What the node memory holds, for tests: slabs cut so far and slots handed out.
struct NodeMemoryCounts {
  std::size_t slabs = 0;
  std::size_t slots = 0;
};
NodeMemoryCounts node_memory_counts();

}  // namespace tesmo
