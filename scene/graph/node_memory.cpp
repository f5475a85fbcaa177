#include "scene/graph/node_memory.hpp"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "core/huge_pages.hpp"
#include "core/sanitizer.hpp"

#ifdef TESMO_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace tesmo {
namespace {

// Slabs are aligned to their size, so a slot finds its slab by masking its address.
constexpr std::size_t SLAB_BYTES = std::size_t{64} << 10;
// Slabs are cut from regions mapped for them alone, so the C library's heap, its thresholds and
// its trimming never see them.
constexpr std::size_t REGION_BYTES = 64 * SLAB_BYTES;
// Every per-frame pass of a large scene goes through thousands of nodes, a few lines of each:
// on pages of 4 KiB nearly every node costs a page walk as well. A region lies on huge pages, so
// that its nodes lie on two of them. Without them the update after a move of the root of 100,000
// pivots took about 1.4 times as long.
static_assert(REGION_BYTES % HUGE_PAGE_BYTES == 0 && HUGE_PAGE_BYTES % SLAB_BYTES == 0);
constexpr std::size_t SLOT_ALIGNMENT = 64;
// A kind larger than this, or aligned further than a slot, takes a block of its own.
constexpr std::size_t LARGEST_SLOT = SLAB_BYTES / 16;

struct SizeClass;

// A slab starts with this header; its slots follow it. A slot given back goes on its own slab's
// free list, so a slab whose slots have all come back can serve another size. Node memory is
// kept by the process once mapped: the next scene reuses it without touching fresh pages.
struct Slab {
  SizeClass* owner = nullptr;
  // The owner's list of slabs with a free slot, or (`next` only) the list of emptied slabs.
  Slab* prev = nullptr;
  Slab* next = nullptr;
  bool open = false;
  void* free_slots = nullptr;  // linked through each free slot's first word
  char* unused = nullptr;      // slots from here on were never handed out
  char* end = nullptr;
  std::size_t used = 0;
};

constexpr std::size_t FIRST_SLOT = (sizeof(Slab) + SLOT_ALIGNMENT - 1) & ~(SLOT_ALIGNMENT - 1);

struct SizeClass {
  std::size_t slot_size = 0;
  Slab* open = nullptr;
};

struct NodeMemory {
  std::mutex mutex;
  std::vector<SizeClass*> classes;  // one per slot size in use: a handful
  Slab* empty = nullptr;            // emptied slabs, kept for the next nodes of any size
  char* region_next = nullptr;      // the part of the last region no slab was cut from
  char* region_end = nullptr;
  std::size_t slabs = 0;
  std::size_t slots = 0;

  SizeClass& class_of(std::size_t slot_size) {
    for (SizeClass* c : classes)
      if (c->slot_size == slot_size) return *c;
    classes.push_back(new SizeClass{slot_size, nullptr});
    return *classes.back();
  }
};

NodeMemory& memory() {
  // Never destroyed: a node held by a static object may be freed after every static destructor.
  static NodeMemory* const m = new NodeMemory;
  return *m;
}

void open_slab(SizeClass& c, Slab& s) {
  s.prev = nullptr;
  s.next = c.open;
  if (c.open) c.open->prev = &s;
  c.open = &s;
  s.open = true;
}

void close_slab(SizeClass& c, Slab& s) {
  if (s.prev) s.prev->next = s.next;
  else c.open = s.next;
  if (s.next) s.next->prev = s.prev;
  s.prev = s.next = nullptr;
  s.open = false;
}

std::size_t slot_size_of(std::size_t size) { return (size + SLOT_ALIGNMENT - 1) & ~(SLOT_ALIGNMENT - 1); }

bool in_slabs(std::size_t size, std::size_t alignment) {
  return alignment <= SLOT_ALIGNMENT && slot_size_of(size) <= LARGEST_SLOT;
}

Slab* new_slab(NodeMemory& m, SizeClass& c) {
  void* bytes;
  if (m.empty) {
    bytes = m.empty;
    m.empty = m.empty->next;
  } else {
    if (m.region_next == m.region_end) {
      void* region = map_huge_pages(REGION_BYTES);
      if (!region) return nullptr;
      m.region_next = static_cast<char*>(region);
      m.region_end = m.region_next + REGION_BYTES;
    }
    bytes = m.region_next;
    m.region_next += SLAB_BYTES;
    ++m.slabs;
  }
  auto* s = ::new (bytes) Slab;
  s->owner = &c;
  s->unused = static_cast<char*>(bytes) + FIRST_SLOT;
  s->end = s->unused + (SLAB_BYTES - FIRST_SLOT) / c.slot_size * c.slot_size;
  return s;
}

}  // namespace

namespace {

// The address sanitizer knows nothing of slabs: to it a slot is addressable while it is handed
// out, for the bytes asked for alone, and poisoned otherwise, so that a read after free (of a
// physics body, say) or past a kind's end is reported where it happens.
void poison_node_slot([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef TESMO_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}
void unpoison_node_slot([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef TESMO_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

}  // namespace

void* allocate_node_memory(std::size_t size, std::size_t alignment) {
  if (!in_slabs(size, alignment)) return ::operator new(size, std::align_val_t(alignment));
  NodeMemory& m = memory();
  std::lock_guard lock(m.mutex);
  SizeClass& c = m.class_of(slot_size_of(size));
  Slab* s = c.open;
  if (!s) {
    s = new_slab(m, c);
    if (!s) throw std::bad_alloc();
    poison_node_slot(reinterpret_cast<char*>(s) + FIRST_SLOT, SLAB_BYTES - FIRST_SLOT);
    open_slab(c, *s);
  }
  void* slot;
  if (s->free_slots) {
    slot = s->free_slots;
    unpoison_node_slot(slot, sizeof(void*));
    s->free_slots = *static_cast<void**>(slot);
    poison_node_slot(slot, sizeof(void*));
  } else {
    slot = s->unused;
    s->unused += c.slot_size;
  }
  unpoison_node_slot(slot, size);
  ++s->used;
  ++m.slots;
  if (!s->free_slots && s->unused == s->end) close_slab(c, *s);
  return slot;
}

void free_node_memory(void* pointer, std::size_t size, std::size_t alignment) noexcept {
  if (!pointer) return;
  if (!in_slabs(size, alignment)) {
    ::operator delete(pointer, std::align_val_t(alignment));
    return;
  }
  NodeMemory& m = memory();
  std::lock_guard lock(m.mutex);
  auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(SLAB_BYTES - 1));
  SizeClass& c = *s->owner;
  --m.slots;
  poison_node_slot(pointer, c.slot_size);
  if (--s->used == 0) {
    // Emptied: kept for whichever size needs a slab next, which cuts it afresh.
    if (s->open) close_slab(c, *s);
    s->next = m.empty;
    m.empty = s;
    return;
  }
  unpoison_node_slot(pointer, sizeof(void*));
  *static_cast<void**>(pointer) = s->free_slots;
  poison_node_slot(pointer, sizeof(void*));
  s->free_slots = pointer;
  if (!s->open) open_slab(c, *s);
}

NodeMemoryCounts node_memory_counts() {
  NodeMemory& m = memory();
  std::lock_guard lock(m.mutex);
  return {m.slabs, m.slots};
}

}  // namespace tesmo
