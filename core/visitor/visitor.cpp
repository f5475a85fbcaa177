#include "core/visitor/visitor.hpp"

#include "core/fatal.hpp"
#include "core/huge_pages.hpp"
#include "core/prefetch.hpp"

#include <atomic>
#include <cstring>
#include <mutex>

namespace tesmo {

namespace {
// A region's record: its name with its length, and its field and child counts.
size_t binary_region_size(std::string_view name) { return 12 + name.size(); }
// The magic and the version.
constexpr size_t BINARY_HEADER_SIZE = 8;
}  // namespace

namespace {
struct KeptHugeBlock {
  std::byte* data;
  size_t bytes;
};
struct KeptHugeBlocks {
  std::mutex mutex;
  std::vector<KeptHugeBlock> blocks;  // the oldest given back first
  size_t bytes = 0;
};
// Never destroyed: visitors may be dropped while the program ends.
KeptHugeBlocks& kept_huge_blocks() {
  static KeptHugeBlocks* kept = new KeptHugeBlocks;
  return *kept;
}

// The smallest kept block that holds `bytes` and is less than twice their size, cut to `bytes`
// (its tail given back to the system); null for none. A far larger block is left for a request
// of its size.
void* take_kept_huge_block(size_t bytes) {
  KeptHugeBlocks& kept = kept_huge_blocks();
  KeptHugeBlock block{};
  {
    std::lock_guard lock(kept.mutex);
    auto best = kept.blocks.end();
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it)
      if (it->bytes >= bytes && it->bytes / 2 < bytes && (best == kept.blocks.end() || it->bytes < best->bytes))
        best = it;
    if (best == kept.blocks.end()) return nullptr;
    block = *best;
    kept.blocks.erase(best);
    kept.bytes -= block.bytes;
  }
  if (block.bytes > bytes) unmap_pages(block.data + bytes, block.bytes - bytes);
  return block.data;
}
}  // namespace

size_t kept_huge_block_bytes() {
  KeptHugeBlocks& kept = kept_huge_blocks();
  std::lock_guard lock(kept.mutex);
  return kept.bytes;
}

void* allocate_huge_block(size_t bytes) {
  if (void* block = take_kept_huge_block(bytes)) return block;
  return map_huge_pages(bytes);
}

void free_huge_block(void* block, size_t bytes) {
  if (bytes > KEPT_HUGE_BLOCK_BYTES) {
    unmap_pages(block, bytes);
    return;
  }
  offer_pages_back(block, bytes);
  std::vector<KeptHugeBlock> dropped;
  {
    KeptHugeBlocks& kept = kept_huge_blocks();
    std::lock_guard lock(kept.mutex);
    kept.blocks.push_back({static_cast<std::byte*>(block), bytes});
    kept.bytes += bytes;
    // The oldest go first.
    size_t gone = 0;
    while (kept.bytes > KEPT_HUGE_BLOCK_BYTES) {
      dropped.push_back(kept.blocks[gone]);
      kept.bytes -= kept.blocks[gone].bytes;
      ++gone;
    }
    kept.blocks.erase(kept.blocks.begin(), kept.blocks.begin() + static_cast<std::ptrdiff_t>(gone));
  }
  for (const KeptHugeBlock& old : dropped) unmap_pages(old.data, old.bytes);
}

void advise_huge_pages(const void* data, size_t bytes) {
  // Below the threshold the room is most often memory the heap used before, already at hand.
  if (bytes >= HUGE_STORAGE_BYTES) advise_whole_huge_pages(data, bytes);
}

namespace {
std::atomic<uint64_t> arena_items_with_memory{0};
}  // namespace

void count_arena_item_taking_memory() { arena_items_with_memory.fetch_add(1, std::memory_order_relaxed); }
uint64_t arena_items_taking_memory() { return arena_items_with_memory.load(std::memory_order_relaxed); }

RegionArena::~RegionArena() {
  for (const Block& block : blocks_) {
    if (block.huge)
      free_huge_block(block.data, block.size);
    else
      ::operator delete[](block.data);
  }
}

std::byte* RegionArena::new_block(size_t size) {
  blocks_.reserve(blocks_.size() + 1);
  if (size % HUGE_PAGE_BYTES == 0) {
    if (void* p = allocate_huge_block(size)) {
      blocks_.push_back({static_cast<std::byte*>(p), size, true});
      return blocks_.back().data;
    }
  }
  blocks_.push_back({static_cast<std::byte*>(::operator new[](size)), size, false});
  return blocks_.back().data;
}

void* RegionArena::allocate_slow(size_t size, size_t align) {
  // A list larger than a quarter of a block gets a block of its own, so the rest of the current
  // block is not thrown away for it.
  size_t needed = size + align;
  if (needed > next_block_ / 4) {
    auto at = (reinterpret_cast<uintptr_t>(new_block(needed + ARENA_READABLE_BYTES)) + (align - 1)) &
              ~uintptr_t(align - 1);
    return reinterpret_cast<void*>(at);
  }
  at_ = new_block(next_block_);
  end_ = at_ + next_block_ - ARENA_READABLE_BYTES;
  held_ += next_block_;
  next_block_ = held_ >= HUGE_STORAGE_BYTES ? HUGE_PAGE_BYTES : std::min<size_t>(next_block_ * 2, 64 * 1024);
  return allocate(size, align);
}

VisitorName lasting_visitor_name(std::string_view text) {
  // Never destroyed: visitors made or dropped while the program ends may still name fields by it.
  static std::mutex* mutex = new std::mutex;
  static RegionArena* arena = new RegionArena;
  std::lock_guard lock(*mutex);
  return VisitorName::sharing(VisitorName(text, *arena));
}

Visitor::Visitor() : arena_(std::make_unique<RegionArena>()) {
  // Names, texts and small payloads are made in the arena: until a field holds heap memory, or the
  // tree is changed other than through the calls below, its lists need no walk when dropped.
  arena_->trust_items_plain();
  binary_size_ = BINARY_HEADER_SIZE + binary_region_size("__ROOT__");
  root_ = nodes_.spawn_in_place(VisitorName("__ROOT__", *arena_), NodeHandle::none());
  set_current(root_);
  levels_.resize(8);
  level_ = levels_.data();
}

// The nodes' lists may live in the arena: they go first. While the tree's items are trusted to
// own nothing but the heap payloads the loader told of (see RegionArena::trust_items_plain),
// neither do the records themselves: their names and lists are in the arena too, as the loader
// and the visitor's own calls make them, and anything else changing a record took the trust
// back. Those payloads are then freed one by one and the records as they stand: a large loaded
// tree would otherwise be read through once more only to find next to nothing to free.
Visitor::~Visitor() {
  if (!arena_) return;
  arena_->begin_drop();
  if (arena_->dropping_plain()) {
    // The trust holds, so no field was changed since the loader told of these.
    for (const FieldPlace& place : heap_fields_) nodes_.live_object(place.node).fields[place.position].value = FieldKind();
    visitor_nodes_dropping_plain = true;
  }
  nodes_ = NodePool();
  visitor_nodes_dropping_plain = false;
}

// A reading visitor adds no regions: it needs no root of its own, and an arena only when its
// nodes were made in one.
Visitor::Visitor(NodePool nodes, NodeHandle root, uint32_t version, size_t binary_size,
                 std::unique_ptr<RegionArena> arena)
    : nodes_(std::move(nodes)),
      // Fields added while reading name themselves in an arena too.
      arena_(arena ? std::move(arena) : std::make_unique<RegionArena>()),
      root_(root),
      reading_(true),
      version_(version),
      binary_size_(binary_size) {
  set_current(root);
}

Visitor Visitor::for_reading(NodePool nodes, NodeHandle root, uint32_t version, size_t binary_size,
                             std::unique_ptr<RegionArena> arena) {
  return Visitor(std::move(nodes), root, version, binary_size, std::move(arena));
}

namespace {

// Region names are short: a word at a time, mixed with a multiply.
uint32_t name_hash(std::string_view name) {
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (n) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
  }
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  return static_cast<uint32_t>(h >> 32);
}
}  // namespace

namespace {
uint64_t name_bit(std::string_view name);
// Regions with fewer children than this are scanned as they stand: a bit for each name and a
// check that they are distinct would cost more than the scan saves.
constexpr size_t SCANNED_CHILD_COUNT = 3;

[[noreturn, gnu::cold, gnu::noinline]] void fatal_dead_child(const Visitor::NodePool& nodes, Visitor::NodeHandle child) {
  (void)nodes.borrow(child);  // stops with the pool's own account of the handle
  std::abort();
}
// A child's node, checked as Pool::borrow checks a handle but inline (the pool's check is a
// call): every lookup reads a child's name or two.
[[gnu::always_inline]] inline const VisitorNode& child_node(const Visitor::NodePool& nodes, Visitor::NodeHandle child) {
  const auto& records = nodes.records();
  const VisitorNode* node = child.index < records.size() && records[child.index].generation == child.generation
                                ? records[child.index].payload.get()
                                : nullptr;
  if (!node) [[unlikely]]
    fatal_dead_child(nodes, child);
  return *node;
}
[[gnu::always_inline]] inline bool bears_name(const Visitor::NodePool& nodes, Visitor::NodeHandle child,
                                              std::string_view name) {
  return visitor_name_equals(child_node(nodes, child).name, name);
}
}  // namespace

// Out of line: once per region, and the lookups keep their registers.
[[gnu::noinline]] void Visitor::learn_children(ChildScan& scan, const VisitorNode& node) const {
  const size_t count = node.children.size();
  uintptr_t names[INDEXED_CHILD_COUNT];
  bool keepable = true;
  for (size_t i = 0; i < count; ++i) {
    const VisitorName& name = child_node(nodes_, node.children[i]).name;
    names[i] = name.storage();
    keepable &= !name.owns_bytes();
  }
  for (const ChildShape& shape : child_shapes_)
    if (shape.count == count && std::memcmp(shape.names, names, count * sizeof names[0]) == 0) {
      scan = {current_.index, static_cast<uint32_t>(count), static_cast<uint32_t>(count), shape.distinct,
              shape.name_bits};
      return;
    }
  uint64_t bits[INDEXED_CHILD_COUNT];
  uint64_t all = 0;
  bool distinct = true;
  for (size_t i = 0; i < count; ++i) {
    std::string_view name = child_node(nodes_, node.children[i]).name;
    bits[i] = name_bit(name);
    // Names rarely share a bit; only those that do are compared.
    if (all & bits[i]) [[unlikely]]
      for (size_t j = 0; j < i; ++j)
        if (bits[j] == bits[i] && bears_name(nodes_, node.children[j], name)) distinct = false;
    all |= bits[i];
  }
  // The first lookup tries the last child first: read back, it is the first one written.
  scan = {current_.index, static_cast<uint32_t>(count), static_cast<uint32_t>(count), distinct, all};
  if (keepable) {
    ChildShape& shape = child_shapes_[next_child_shape_++ % CHILD_SHAPE_SLOTS];
    shape.count = static_cast<uint32_t>(count);
    shape.distinct = distinct;
    shape.name_bits = all;
    std::memcpy(shape.names, names, count * sizeof names[0]);
  }
}

[[gnu::always_inline]] inline Visitor::NodeHandle Visitor::find_scanned_child(const VisitorNode& node, std::string_view name) const {
  const size_t count = node.children.size();
  ChildScan& scan = child_scans_[current_.index % CHILD_SCAN_SLOTS];
  // Children are only ever appended: a region that has grown is learnt again.
  if (scan.node != current_.index || scan.count != count) [[unlikely]]
    learn_children(scan, node);
  if (!(scan.name_bits & name_bit(name))) return NodeHandle::none();
  const NodeHandle* children = node.children.data();
  // Read back, children stand last first, so a visit walking them in order goes backwards; in a
  // tree read from text, forwards. With distinct names the neighbour that bears the name is the
  // first of it.
  // The one found last is tried next: the same region looked up again (has_region, then
  // enter_region).
  size_t at = scan.last_found - 1;
  if (!scan.distinct || at >= count || !bears_name(nodes_, children[at], name)) {
    at = scan.last_found;
    if (!scan.distinct || at >= count || !bears_name(nodes_, children[at], name)) {
      at = scan.last_found + 1;
      if (!scan.distinct || at >= count || !bears_name(nodes_, children[at], name))
        for (at = 0; at < count && !bears_name(nodes_, children[at], name);) ++at;
      if (at == count) return NodeHandle::none();
    }
  }
  scan.last_found = static_cast<uint32_t>(at);
  found_in_ = current_.index;
  found_child_ = children[at];
  return found_child_;
}

// A visit that reads a long list enters its items one after another, each a region of a few
// records far from the cache (a loaded tree is larger than the cache, and was written just
// before): the records of an item a few steps on, and the lists of a nearer one (read from its
// record, fetched steps before), are fetched while this one is visited. A region's records stand
// in the order they were read, its own first: an item's subtree is its record and those right
// after it, and its lists are mostly next to each other in the arena.
void Visitor::prefetch_items_after(const VisitorNode& node, size_t at, bool backwards) const {
  // An item and a child or two; a few fields in each.
  constexpr size_t RECORD_LINES = 4;
  constexpr size_t LIST_LINES = 6;
  // A step (one item's visit) is far shorter than a fetch from memory. Its gain was never
  // recorded, and the loads of the benchmarks (up to 100,000 pivots) show none beyond their noise.
  constexpr size_t RECORDS_AHEAD = 4;
  constexpr size_t LISTS_AHEAD = 2;
  const auto& records = nodes_.records();
  auto item = [&](size_t steps) -> const NodeHandle* {
    if (backwards ? at < steps : at + steps >= node.children.size()) return nullptr;
    const NodeHandle& child = node.children[backwards ? at - steps : at + steps];
    return child.index < records.size() ? &child : nullptr;
  };
  if (const NodeHandle* far = item(RECORDS_AHEAD)) prefetch_lines<RECORD_LINES>(&records[far->index]);
  if (const NodeHandle* near = item(LISTS_AHEAD))
    if (const VisitorNode* coming = records[near->index].payload.get())
      if (const void* lists = coming->fields.data()) prefetch_lines<LIST_LINES>(lists);
}

[[gnu::always_inline]] inline Visitor::NodeHandle Visitor::first_child_bearing(const VisitorNode& node,
                                                                             std::string_view name) const {
  for (NodeHandle child : node.children)
    if (bears_name(nodes_, child, name)) {
      found_in_ = current_.index;
      found_child_ = child;
      return child;
    }
  return NodeHandle::none();
}

Visitor::NodeHandle Visitor::find_child(std::string_view name, ChildLookup* lookup) const {
  const VisitorNode& node = current_node();
  // A scanned region tries the child found last in it among its first guesses.
  if (reading_ && node.children.size() >= SCANNED_CHILD_COUNT && node.children.size() < INDEXED_CHILD_COUNT)
    return find_scanned_child(node, name);
  if (current_.index == found_in_ && bears_name(nodes_, found_child_, name)) return found_child_;
  if (node.children.size() < INDEXED_CHILD_COUNT) return first_child_bearing(node, name);
  // The items of a list are entered one after another: their region's index is kept at hand.
  if (current_.index != last_indexed_node_) {
    last_indexed_node_ = current_.index;
    last_index_ = &child_indices_[current_.index];
  }
  ChildIndex& index = *last_index_;
  const bool items = (index.items == ChildIndex::Items::InOrder || index.items == ChildIndex::Items::Reversed) &&
                     index.items_checked == node.children.size();
  if (size_t at = index.last_found;
      at != SIZE_MAX && ((index.distinct && index.indexed == node.children.size()) || items)) {
    // Either neighbour that bears the name is the one; items read back are entered from the
    // last child towards the first, so the one before is tried first there.
    const bool back_first = index.items == ChildIndex::Items::Reversed;
    for (int side = 0; side < 2; ++side) {
      const bool before = (side == 0) == back_first;
      if (before ? at == 0 : at + 1 >= node.children.size()) continue;
      const size_t next = before ? at - 1 : at + 1;
      if (bears_name(nodes_, node.children[next], name)) {
        index.last_found = next;
        if (reading_) prefetch_items_after(node, next, before);
        return node.children[next];
      }
    }
  }
  if (NodeHandle found;
      index.items != ChildIndex::Items::No && find_item_child(index, node, name, found, lookup))
    return found;
  uint32_t hash = name_hash(name);
  if (lookup) *lookup = {last_index_, hash};
  return find_indexed_child(index, node, name, hash);
}

size_t visitor_item_number(std::string_view name) {
  constexpr size_t MAX_DIGITS = 9;
  if (name.size() < 5 || name.size() > 4 + MAX_DIGITS || std::memcmp(name.data(), "Item", 4) != 0) return SIZE_MAX;
  if (name[4] == '0' && name.size() > 5) return SIZE_MAX;
  size_t number = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    unsigned digit = static_cast<unsigned char>(name[i]) - unsigned{'0'};
    if (digit > 9) return SIZE_MAX;
    number = number * 10 + digit;
  }
  return number;
}

void Visitor::know_reversed_items(NodeHandle region) {
  const size_t count = nodes_.borrow(region).children.size();
  // Fewer children are scanned, not indexed.
  if (!reading_ || count < INDEXED_CHILD_COUNT) return;
  ChildIndex& index = child_indices_[region.index];
  index.items = ChildIndex::Items::Reversed;
  index.items_checked = count;
}

bool Visitor::find_item_child(ChildIndex& index, const VisitorNode& node, std::string_view name,
                              NodeHandle& found, ChildLookup* lookup) const {
  using Items = ChildIndex::Items;
  const size_t count = node.children.size();
  if (index.items_checked != count) {
    // Reversed items stay so only while no child is added; items in order take more in order.
    if (index.items == Items::Reversed || index.items_checked > count) {
      index.items = Items::No;
      return false;
    }
    bool in_order = index.items != Items::Reversed;
    bool reversed = index.items == Items::Unknown;
    for (size_t i = index.items_checked; i < count && (in_order || reversed); ++i) {
      size_t number = visitor_item_number(nodes_.borrow(node.children[i]).name);
      in_order = in_order && number == i;
      reversed = reversed && number == count - 1 - i;
    }
    index.items = in_order ? Items::InOrder : reversed ? Items::Reversed : Items::No;
    if (index.items == Items::No) return false;
    index.items_checked = count;
  }
  size_t number = visitor_item_number(name);
  if (number >= count) {
    // Every child is an item below `count`, so no child bears this name.
    if (number == count && index.items == Items::InOrder && lookup) lookup->next_item = &index;
    found = NodeHandle::none();
    return true;
  }
  size_t at = index.items == Items::InOrder ? number : count - 1 - number;
  NodeHandle child = node.children[at];
  // A name changed in the node itself since it was checked: looked up the long way from now on.
  if (!visitor_name_equals(nodes_.borrow(child).name, name)) {
    index.items = Items::No;
    return false;
  }
  index.last_found = at;
  found = child;
  return true;
}

void Visitor::index_new_child(const ChildLookup& lookup, size_t position) {
  ChildIndex& index = *lookup.index;
  // Only when every child before it is indexed and no growth is due; otherwise the next lookup
  // indexes it with the others.
  if (index.indexed != position || (index.used + 1) * 2 > index.slots.size()) return;
  index.place((uint64_t{lookup.hash} << 32) | (position + 1));
  ++index.used;
  ++index.indexed;
}

void Visitor::ChildIndex::place(uint64_t slot) {
  size_t mask = slots.size() - 1;
  size_t at = (slot >> 32) & mask;
  while (slots[at]) at = (at + 1) & mask;
  slots[at] = slot;
}

void Visitor::ChildIndex::make_room(size_t entries) {
  // Open addressing, kept at most half full: probes stay short.
  size_t wanted = entries * 2;
  if (wanted <= slots.size()) return;
  size_t capacity = std::max<size_t>(64, slots.size());
  while (wanted > capacity) capacity *= 2;
  std::vector<uint64_t> old = std::move(slots);
  slots.assign(capacity, 0);
  for (uint64_t slot : old)
    if (slot) place(slot);
}

Visitor::NodeHandle Visitor::find_indexed_child(ChildIndex& index, const VisitorNode& node,
                                                std::string_view name, uint32_t hash) const {
  // Room for all the children not indexed yet at once: a loaded region is indexed whole.
  index.make_room(index.used + node.children.size() - index.indexed);
  for (; index.indexed < node.children.size(); ++index.indexed) {
    std::string_view child_name = nodes_.borrow(node.children[index.indexed]).name;
    uint64_t child_hash = name_hash(child_name);
    size_t mask = index.slots.size() - 1;
    size_t at = child_hash & mask;
    bool present = false;
    for (; index.slots[at]; at = (at + 1) & mask) {
      uint64_t slot = index.slots[at];
      // The first child of a name is the one found; later ones of that name are not indexed.
      if ((slot >> 32) == child_hash &&
          nodes_.borrow(node.children[(slot & 0xFFFFFFFFu) - 1]).name == child_name) {
        present = true;
        break;
      }
    }
    if (present) {
      index.distinct = false;
      continue;
    }
    index.slots[at] = (child_hash << 32) | (index.indexed + 1);
    ++index.used;
  }
  size_t mask = index.slots.size() - 1;
  for (size_t at = hash & mask; index.slots[at]; at = (at + 1) & mask) {
    uint64_t slot = index.slots[at];
    if ((slot >> 32) != hash) continue;
    size_t position = (slot & 0xFFFFFFFFu) - 1;
    NodeHandle child = node.children[position];
    if (visitor_name_equals(nodes_.borrow(child).name, name)) {
      index.last_found = position;
      return child;
    }
  }
  return NodeHandle::none();
}

namespace {
// Out of line, so that making a region, done for every region written, carries no error text.
[[gnu::cold, gnu::noinline]] Result<VisitRegionGuard, VisitError> region_already_exists(std::string_view name) {
  return Err{VisitError::region_already_exists(std::string(name))};
}
}  // namespace

[[gnu::always_inline]] inline const VisitorNode* Visitor::like_of_child(size_t position) const {
  const Level& level = *level_;
  NodeHandle like = position < level.like_child_count ? level.like_children[position]
                    : position > 0                   ? current_node_->children[position - 1]
                                                     : NodeHandle::none();
  if (like.is_none() || (any_untrusted_ && untrusted(like.index))) return nullptr;
  return nodes_.records()[like.index].payload.get();
}

Result<VisitRegionGuard, VisitError> Visitor::make_region(std::string_view name) {
  const size_t position = current_node_->children.size();
  const VisitorNode* like = like_of_child(position);
  const bool named_as_like = like && visitor_name_equals(like->name, name);
  // A child that stands as the like's child at its place bears a name no child before it bears;
  // a region with many children keeps its name index up to date through the lookup.
  const bool matched = named_as_like && position == level_->matched_children &&
                       position < level_->like_child_count && position < INDEXED_CHILD_COUNT;
  // While the region's children are the items of a list made in order, "Item0", "Item1", ...,
  // the next item's name is none of theirs. The item a list said comes next is known by the
  // bytes of its name; other names are told apart by their first letter, with no call.
  const bool next_item =
      position == level_->items &&
      ((expected_item_ == name.data() && expected_item_size_ == name.size() && expected_item_number_ == position) ||
       (name.size() > 4 && name[0] == 'I' && visitor_item_number(name) == position));
  ChildLookup lookup;
  if (!matched && !next_item && find_child(name, &lookup).is_some()) [[unlikely]]
    return region_already_exists(name);
  binary_size_ += binary_region_size(name);
  if (nodes_.records().size() == nodes_.records().capacity()) [[unlikely]] {
    reserve_records(nodes_.records().size() + 1);
    // The records have moved.
    like = like_of_child(position);
  }
  NodeHandle handle = nodes_.spawn_in_place(
      named_as_like ? VisitorName::sharing(like->name) : VisitorName(name, *arena_), current_);
  // The room was made above, so the pool has not moved and the current node is where it was.
  // The new record is taken as it stands rather than through its handle: the check would read
  // back, as one word, the two halves the pool has only just stored.
  VisitorNode* made = &nodes_.live_object(handle.index);
  ArenaList<NodeHandle>& children = current_node_->children;
  if (children.capacity() == 0)
    children.reserve(level_->like_child_count ? like_room(level_->like_child_count) : 4, *arena_);
  children.push_back_in(*arena_, handle);
  if (lookup.index) index_new_child(lookup, children.size() - 1);
  if (lookup.next_item && lookup.next_item->items_checked + 1 == children.size())
    lookup.next_item->items_checked = children.size();
  if (matched) ++level_->matched_children;
  if (next_item) ++level_->items;
  if (position == level_->made_children) ++level_->made_children;
  current_ = handle;
  current_node_ = made;
  if (++level_ == levels_.data() + levels_.size()) [[unlikely]] {
    const size_t depth = levels_.size();
    levels_.resize(depth * 2);
    level_ = levels_.data() + depth;
  }
  *level_ = like ? Level{like->fields.data(), static_cast<uint32_t>(like->fields.size()),
                         static_cast<uint32_t>(like->children.size()), like->children.data()}
                 : Level{};
  return VisitRegionGuard(*this);
}

namespace {
// Out of line, as is making a region: entering one that is there builds no error text.
[[gnu::cold, gnu::noinline]] Result<VisitRegionGuard, VisitError> missing_region(const Visitor& visitor,
                                                                               std::string_view name) {
  std::string path = visitor.breadcrumbs();
  path += " > ";
  path += name;
  return Err{VisitError::region_does_not_exist(std::move(path))};
}
}  // namespace

// The items of a list are entered one after another while the region's index, which knows
// them for items, is the one looked in last: the item is at the place its number gives (counted
// from the last child, read back from the binary form), and no other child bears its name.
[[gnu::always_inline]] inline Visitor::NodeHandle Visitor::expected_item_child(std::string_view name) const {
  if (name.data() != expected_item_ || name.size() != expected_item_size_ || current_.index != expected_in_ ||
      current_.index != last_indexed_node_)
    return NodeHandle::none();
  ChildIndex& index = *last_index_;
  const VisitorNode& node = *current_node_;
  const size_t count = node.children.size();
  const size_t number = expected_item_number_;
  if (index.items_checked != count || number >= count) return NodeHandle::none();
  const bool reversed = index.items == ChildIndex::Items::Reversed;
  if (!reversed && index.items != ChildIndex::Items::InOrder) return NodeHandle::none();
  const size_t at = reversed ? count - 1 - number : number;
  const NodeHandle child = node.children[at];
  // A name changed in the node itself since the items were checked: looked up the long way.
  if (!bears_name(nodes_, child, name)) return NodeHandle::none();
  index.last_found = at;
  prefetch_items_after(node, at, reversed);
  return child;
}

Result<VisitRegionGuard, VisitError> Visitor::enter_stored_region(std::string_view name) {
  NodeHandle child = expected_item_child(name);
  if (child.is_none()) {
    // A record's regions are mostly one or two, scanned here with no call; as find_child does,
    // the first that bears the name is the one.
    const VisitorNode& node = *current_node_;
    child = node.children.size() < SCANNED_CHILD_COUNT ? first_child_bearing(node, name) : find_child(name, nullptr);
  }
  if (child.is_some()) {
    // The lookup borrowed the child to compare its name: it is live.
    current_ = child;
    current_node_ = &nodes_.live_object(child.index);
    return VisitRegionGuard(*this);
  }
  return missing_region(*this, name);
}

// Out of line, so that leaving a region, done for every region visited, builds no error text.
[[noreturn, gnu::cold, gnu::noinline]] void Visitor::fatal_no_active_node() {
  fatal(VisitError::no_active_node().debug_text());
}

// Out of line: leaving a region, done for every region written, then needs no frame of its own.
[[gnu::noinline]] void Visitor::distrust(uint32_t index) {
  any_untrusted_ = true;
  if (index / 64 >= untrusted_.size()) untrusted_.resize(index / 64 + 1);
  untrusted_[index / 64] |= uint64_t{1} << (index % 64);
}

bool Visitor::has_region(std::string_view name) const { return find_child(name, nullptr).is_some(); }

std::optional<VisitRegionGuard> Visitor::enter_region_if_present(std::string_view name) {
  if (!reading_) return std::nullopt;
  NodeHandle child = find_child(name, nullptr);
  if (child.is_none()) return std::nullopt;
  current_ = child;
  current_node_ = &nodes_.live_object(child.index);
  return VisitRegionGuard(*this);
}

void Visitor::reserve_records(size_t records) {
  // Large room comes in huge pages from the records' allocator (LargeStorageAllocator).
  nodes_.reserve(records);
  set_current(current_);
}

void Visitor::reserve_regions(size_t count) {
  if (reading_) return;
  reserve_records(nodes_.record_count() + count);
  // Most often they are children of the current region.
  size_t children = current_node_->children.size() + count;
  // No room is made in the region's name index: the items of a list are found by their order,
  // and an index that is needed after all makes room for every child at once.
  current_node_->children.reserve(children, *arena_);
}

void Visitor::reserve_region_records(size_t count) {
  if (reading_) return;
  reserve_records(nodes_.record_count() + count);
}

std::string Visitor::breadcrumbs() const {
  std::vector<std::string_view> names;
  for (NodeHandle at = current_; nodes_.is_valid(at);) {
    const VisitorNode& node = nodes_.borrow(at);
    names.push_back(node.name);
    at = node.parent;
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += " > ";
    out += *it;
  }
  return out;
}

Result<const FieldKind*, VisitError> Visitor::find_field(std::string_view name) const {
  if (const VisitorField* field = current_node().find_field(name)) return &field->value;
  std::string path = breadcrumbs();
  path += " > ";
  path += name;
  return Err{VisitError::field_does_not_exist(std::move(path))};
}

Result<const FieldKind*, VisitError> Visitor::find_field_of(std::string_view name, FieldTag tag) const {
  const FieldKind* value = TESMO_TRY(find_field(name));
  if (value->tag() != tag)
    return Err{VisitError::field_type_does_not_match(field_kind_info(tag).expected_text, value->debug_text())};
  return value;
}

namespace {
// One of 64 bits for a name, from its length and its first and last characters: the names of
// one region most often differ in one of those ("Position", "Weight"; "Item0", "Item1").
uint64_t name_bit(std::string_view name) {
  uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
  if (!name.empty())
    h += static_cast<uint8_t>(name.front()) * 0xC2B2AE3D27D4EB4Full + static_cast<uint8_t>(name.back()) * 0x165667B19E3779F9ull;
  return uint64_t{1} << (h >> 58);
}
}  // namespace

// Out of line: in a tree of repeated shapes most fields stand as their like's and need no lookup,
// and the path that takes them stays light.
[[gnu::noinline]] ArenaList<VisitorField>* Visitor::fields_for(std::string_view name) {
  VisitorNode& node = *current_node_;
  if (names_node_ != current_.index || names_counted_ > node.fields.size()) {
    names_node_ = current_.index;
    names_counted_ = 0;
    name_bits_ = 0;
  }
  for (; names_counted_ < node.fields.size(); ++names_counted_) name_bits_ |= name_bit(node.fields[names_counted_].name);
  uint64_t bit = name_bit(name);
  if ((name_bits_ & bit) && node.find_field(name)) return nullptr;
  // Sized like the region left last (a list's items are alike), so neither grown nor too large.
  if (node.fields.capacity() == 0) node.fields.reserve(field_room(), *arena_);
  // The caller appends the field.
  name_bits_ |= bit;
  ++names_counted_;
  return &node.fields;
}

namespace {
// Out of line, so that adding a field, called for every field written, carries no error text.
[[gnu::cold, gnu::noinline]] VisitResult field_already_exists(std::string_view name) {
  return Err{VisitError::field_already_exists(std::string(name))};
}
}  // namespace

namespace {
// The payload of a new field: the small kinds' with a word move or two rather than a library call.
[[gnu::always_inline]] inline void assign_payload(FieldKind& value, FieldTag tag, const void* bytes, size_t size) {
  if (size >= 1 && size <= FieldKind::SMALL_BYTES && size == FIELD_INLINE_SIZES[static_cast<size_t>(tag)])
    value.assign_small(tag, static_cast<const uint8_t*>(bytes), size);
  else
    value.assign_inline(tag, bytes, size);
}
}  // namespace

// The field list and the name for a new field added through the visitor's calls, or null when
// the region holds a field of that name.
[[gnu::always_inline]] inline ArenaList<VisitorField>* Visitor::field_place(std::string_view name, VisitorName& out) {
  if (const VisitorName* like = like_field_name(name)) {
    ArenaList<VisitorField>& fields = current_node_->fields;
    if (fields.capacity() == 0) fields.reserve(field_room(), *arena_);
    note_matched_field();
    out = VisitorName::sharing(*like);
    return &fields;
  }
  ArenaList<VisitorField>* fields = fields_for(name);
  if (!fields) [[unlikely]]
    return nullptr;
  note_added_field(fields->size());
  out = VisitorName(name, *arena_);
  return fields;
}

VisitResult Visitor::add_field(std::string_view name, FieldKind value) {
  VisitorName field_name;
  ArenaList<VisitorField>* fields = field_place(name, field_name);
  if (!fields) [[unlikely]]
    return field_already_exists(name);
  binary_size_ += binary_field_size(name, value);
  VisitorField& field = fields->emplace_back_in(*arena_, std::move(field_name));
  field.value = std::move(value);
  if (field.value.holds_heap_bytes()) arena_->distrust_items();
  return {};
}

VisitResult Visitor::add_text_field(std::string_view name, std::string_view text) {
  VisitorName field_name;
  ArenaList<VisitorField>* fields = field_place(name, field_name);
  if (!fields) [[unlikely]]
    return field_already_exists(name);
  FieldKind& value = fields->emplace_back_in(*arena_, std::move(field_name)).value;
  value.assign_text(text, *arena_);
  binary_size_ += binary_field_size(name, value);
  return {};
}

VisitResult Visitor::add_inline_field(std::string_view name, FieldTag tag, const void* bytes, size_t size) {
  VisitorName field_name;
  ArenaList<VisitorField>* fields = field_place(name, field_name);
  if (!fields) [[unlikely]]
    return field_already_exists(name);
  FieldKind& value = fields->emplace_back_in(*arena_, std::move(field_name)).value;
  assign_payload(value, tag, bytes, size);
  if (value.holds_heap_bytes()) arena_->distrust_items();
  binary_size_ += 5 + name.size() + size;
  return {};
}

Visitor::SharedNumber Visitor::register_shared_for_write(std::shared_ptr<void> object,
                                                         std::string_view type_name) {
  if (auto it = shared_numbers_.find(object.get()); it != shared_numbers_.end())
    return {it->second, false};
  uint64_t number = shared_counter_++;
  shared_numbers_[object.get()] = number;
  shared_objects_[number] = std::move(object);
  shared_types_[number] = type_name;
  return {number, true};
}

Result<std::shared_ptr<void>, VisitError> Visitor::find_shared_for_read(uint64_t number,
                                                                       std::string_view type_name) const {
  if (number == 0) return Err{VisitError::unexpected_rc_null_index()};
  auto it = shared_objects_.find(number);
  if (it == shared_objects_.end()) return std::shared_ptr<void>();
  auto type = shared_types_.find(number);
  std::string_view actual = type == shared_types_.end() ? std::string_view("MISSING") : type->second;
  if (actual != type_name) return Err{VisitError::type_mismatch(type_name, actual)};
  return it->second;
}

void Visitor::register_shared_for_read(uint64_t number, std::shared_ptr<void> object,
                                       std::string_view type_name) {
  shared_objects_[number] = std::move(object);
  shared_types_[number] = type_name;
}

void Visitor::unregister_shared(uint64_t number) {
  if (auto it = shared_objects_.find(number); it != shared_objects_.end())
    shared_numbers_.erase(it->second.get());
  shared_objects_.erase(number);
  shared_types_.erase(number);
}

}  // namespace tesmo
