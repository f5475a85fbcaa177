// Visitor: the serialisation medium. A tree of named regions holding named, typed fields; a
// visitor made empty writes, one loaded from bytes reads, and every type's visit serves both.
#pragma once

#include <any>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/pool/handle.hpp"
#include "core/pool/pool.hpp"
#include "core/visitor/arena_list.hpp"
#include "core/visitor/error.hpp"
#include "core/visitor/field_kind.hpp"

namespace tesmo {

// Names are short and often differ in their last characters only ("Item7", "Item8"): compared
// a word at a time from both ends, not through a library call. Every field and region lookup
// goes through this, so it is inline.
[[gnu::always_inline]] inline bool visitor_name_equals(std::string_view a, std::string_view b) {
  size_t n = b.size();
  if (a.size() != n) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto word = [](const char* at, auto w) {
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    return word(p, uint64_t{}) == word(q, uint64_t{}) && word(p + n - 8, uint64_t{}) == word(q + n - 8, uint64_t{});
  }
  if (n >= 4)
    return word(p, uint32_t{}) == word(q, uint32_t{}) && word(p + n - 4, uint32_t{}) == word(q + n - 4, uint32_t{});
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// The number of an item's name as the visits of lists make it ("Item0", "Item17"; no sign, no
// leading zero), or SIZE_MAX for any other name.
size_t visitor_item_number(std::string_view name);

struct VisitorNode {
  VisitorName name;
  // Before the lists, so that a region is made from its name and parent alone, its lists made
  // empty in place rather than moved in.
  Handle<VisitorNode> parent;
  // In a visitor that writes, both lists take their room from the visitor's arena: they keep
  // none of their own, so that the region's pool record is one cache line.
  ArenaList<VisitorField> fields;
  ArenaList<Handle<VisitorNode>> children;

  VisitorNode() = default;
  VisitorNode(VisitorName&& name_, Handle<VisitorNode> parent_) : name(std::move(name_)), parent(parent_) {}

  // The first field of that name, or null. Inline: every field a visit reads looks it up.
  [[gnu::always_inline]] const VisitorField* find_field(std::string_view field_name) const {
    for (const auto& field : fields)
      if (visitor_name_equals(field.name, field_name)) return &field;
    return nullptr;
  }
};

// Set while a visitor drops a tree whose records own nothing outside its arena (see ~Visitor):
// the records are then freed without being walked.
inline constinit thread_local bool visitor_nodes_dropping_plain = false;
template <>
struct PoolDropsPlain<VisitorNode> {
  static bool now() { return visitor_nodes_dropping_plain; }
};
// A large tree's records are, with its lists, most of the memory of a save or a load.
template <>
struct PoolRecordStorage<VisitorNode> {
  template <class Record>
  using allocator = LargeStorageAllocator<Record>;
};

enum class VisitorFlags : uint32_t {
  NONE = 0,
  // Inheritable values are written even when they are not marked modified.
  WRITE_INHERITED = 2,
};
constexpr VisitorFlags operator|(VisitorFlags a, VisitorFlags b) {
  return static_cast<VisitorFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool contains(VisitorFlags set, VisitorFlags flag) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) == static_cast<uint32_t>(flag);
}

class Visitor;

// Leaves the entered region when released. Every visitor operation can be called through it.
class [[nodiscard]] VisitRegionGuard {
 public:
  explicit VisitRegionGuard(Visitor& visitor) : visitor_(&visitor) {}
  VisitRegionGuard(VisitRegionGuard&& other) noexcept : visitor_(std::exchange(other.visitor_, nullptr)) {}
  VisitRegionGuard& operator=(VisitRegionGuard&&) = delete;
  // Inline, so that the husk of a guard moved out of the result that carried it costs no call.
  ~VisitRegionGuard();

  Visitor& operator*() const { return *visitor_; }
  Visitor* operator->() const { return visitor_; }

 private:
  Visitor* visitor_;
};

class Visitor {
 public:
  using NodePool = Pool<VisitorNode>;
  using NodeHandle = Handle<VisitorNode>;
  // Regions with fewer children are scanned as they stand; the children of larger ones are found
  // through an index.
  static constexpr size_t INDEXED_CHILD_COUNT = 16;

  // Write mode, version 0, no flags; one root region "__ROOT__".
  Visitor();
  // Read mode over a loaded tree (the loaders build it). `binary_size` is the size of the tree's
  // binary form when known (0 if not): the room a save makes at once. `arena` is the one the
  // nodes' lists were made in, if any: the visitor keeps it as long as the nodes.
  static Visitor for_reading(NodePool nodes, NodeHandle root, uint32_t version, size_t binary_size = 0,
                             std::unique_ptr<RegionArena> arena = nullptr);

  Visitor(Visitor&&) noexcept = default;
  // Members move in order: the old nodes go before the arena that holds their lists.
  Visitor& operator=(Visitor&&) noexcept = default;
  ~Visitor();

  bool is_reading() const { return reading_; }
  // Reading: the loader found the children of `region` to be the items of a list stored last
  // first, "Item<n-1>" down to "Item0", as it read their names; a lookup among them then goes
  // straight to an item's place, and the first one need not read every child's name to learn it.
  void know_reversed_items(NodeHandle region);
  // Reading: the loader made field `position` of `region` hold its payload on the heap (a blob,
  // a pod array, a wide number). A tree whose items are trusted to own nothing else is then
  // dropped with those payloads freed one by one and nothing else walked.
  void know_heap_field(NodeHandle region, size_t position) {
    heap_fields_.push_back({region.index, static_cast<uint32_t>(position)});
  }
  bool is_read_mode() const { return reading_; }
  // Reading: what the loader learnt of the regions' shapes. `region_shapes` gives each region's,
  // by record index: a number shared with the regions whose first fields bear the same names and
  // kinds, any other (0 among them) for none; `shape_sizes[number - 1]` says how many first
  // fields that covers (every region of the shape holds at least that many). Fields are only
  // ever appended, so it holds while the tree is not changed through current_node().
  void know_region_shapes(std::vector<uint32_t> region_shapes, std::vector<uint32_t> shape_sizes) {
    region_shapes_ = std::move(region_shapes);
    shape_sizes_ = std::move(shape_sizes);
  }
  // Reading: the current region's shape, and how many of its first fields it covers; {0, 0}
  // for a region of no known shape.
  struct RegionShape {
    uint32_t number = 0;
    uint32_t fields = 0;
  };
  RegionShape current_shape() const {
    if (current_.index >= region_shapes_.size()) return {};
    const uint32_t number = region_shapes_[current_.index];
    return number - 1 < shape_sizes_.size() ? RegionShape{number, shape_sizes_[number - 1]} : RegionShape{};
  }
  // Reading: what a visit found of the regions of one shape (how many of their first fields it
  // took as it expected), kept by the shape's number and `question`, an address that stands for
  // what it asked; 0 when nothing is known. Every region of that shape would answer the same.
  // A shape's answers stand in the slot of its number, a few ways of it, so that what one shape
  // learnt is not dropped for another's (a record and the list of numbers in it are asked about
  // by turns): shapes are numbered from 1 up, and the first SHAPE_ANSWER_SLOTS share no slot.
  uint32_t shape_answer(uint32_t shape, const void* question) const {
    const ShapeAnswer* known = shape_answers_[shape % SHAPE_ANSWER_SLOTS];
    for (size_t way = 0; way < SHAPE_ANSWER_WAYS; ++way)
      if (known[way].shape == shape && known[way].question == question) return known[way].answer;
    return 0;
  }
  // Kept in the way that holds that question, else in a free one, else in the last.
  void note_shape_answer(uint32_t shape, const void* question, uint32_t answer) const {
    ShapeAnswer* known = shape_answers_[shape % SHAPE_ANSWER_SLOTS];
    size_t way = 0;
    while (way + 1 < SHAPE_ANSWER_WAYS && known[way].shape != 0 &&
           !(known[way].shape == shape && known[way].question == question))
      ++way;
    known[way] = {shape, answer, question};
  }

  // Inline: entering a region to write it and entering one to read it are calls of their own,
  // each with the frame it needs.
  Result<VisitRegionGuard, VisitError> enter_region(std::string_view name) {
    if (reading_) return enter_stored_region(name);
    return make_region(name);
  }
  bool has_region(std::string_view name) const;
  // Reading: enters the child region of that name when the current region holds one, with one
  // lookup and no error made when it does not (has_region, then enter_region, look twice). A
  // visitor that writes enters nothing here.
  std::optional<VisitRegionGuard> enter_region_if_present(std::string_view name);
  // Room for `count` more regions at once, when a writer knows it will make them (the items of
  // a list of records): the regions then do not move as the tree grows.
  void reserve_regions(size_t count);
  // Room for `count` more regions anywhere in the tree, when a writer can tell how many are
  // coming (the records of a pool, mostly of one shape): the tree is then not moved as it grows.
  void reserve_region_records(size_t count);

  // A tree changed through this is no longer trusted to own nothing of its own (what the
  // loader, or the visitor's own calls, made sure of: RegionArena::trust_items_plain); visits
  // that only look at the region use the const form.
  VisitorNode& current_node() {
    if (arena_) arena_->distrust_items();
    region_shapes_.clear();
    return *current_node_;
  }
  const VisitorNode& current_node() const { return *current_node_; }
  NodeHandle current_handle() const { return current_; }
  NodeHandle root_handle() const { return root_; }
  const NodePool& nodes() const { return nodes_; }
  const VisitorNode& node(NodeHandle handle) const { return nodes_.borrow(handle); }

  // "__ROOT__ > Scene > Graph"
  std::string breadcrumbs() const;

  // The size of the binary form of the tree as built through enter_region and add_field (fields
  // changed in the nodes directly are not counted): what a save reserves before it writes.
  size_t binary_size_hint() const { return binary_size_; }

  uint32_t version() const { return version_; }
  VisitorFlags flags() const { return flags_; }
  void set_flags(VisitorFlags flags) { flags_ = flags; }

  // The field rules every field visit follows. Reading: the first field of that name, or
  // FieldDoesNotExist; writing: appends, or FieldAlreadyExists.
  Result<const FieldKind*, VisitError> find_field(std::string_view name) const;
  VisitResult add_field(std::string_view name, FieldKind value);
  // add_field of a text, whose bytes are kept in the visitor's arena.
  VisitResult add_text_field(std::string_view name, std::string_view text);
  // add_field of a numeric, UUID or truth kind from its payload (as FieldKind::from_inline),
  // made in place in the region's list.
  VisitResult add_inline_field(std::string_view name, FieldTag tag, const void* bytes, size_t size);
  // Reads a field that must have the given kind.
  Result<const FieldKind*, VisitError> find_field_of(std::string_view name, FieldTag tag) const;

  // The fast paths of the generic visits (visit.hpp, where they are defined), for fields the
  // caller knows the current region does not hold: a record's own keys, distinct, in the region it
  // made, which holds only the fields the record put there. No lookup, and the name is shared, not
  // copied.
  // Writing: appends `value` under a name that shares the bytes of `name` (kept for good or made
  // in this visitor): a std::string as a text field, any other member as the field of its kind
  // (InlineFieldKind), whose payload it is, of at most FieldKind::SMALL_BYTES.
  template <class M>
  void append_member(const VisitorName& name, const M& value);
  // Writing: appends the members `values` as append_member would one by one, under names[0],
  // names[1], ...: the region's list is checked and counted once for all of them. `name_bytes`
  // is what their records take apart from the payloads: 5 and the name's size for each.
  template <class... M>
  void append_members(const VisitorName* names, size_t name_bytes, const M&... values);
  // Writing: a new region `name` holding a list of `count` numbers, "Length" and the items
  // "Item0", "Item1", ..., each a field of kind `tag` whose payload (`size` bytes, kept inside
  // the field) is the item's own bytes: entered, given all its fields at once and left.
  // RegionAlreadyExists when the current region holds one of that name.
  VisitResult add_number_list(std::string_view name, FieldTag tag, const void* items, size_t size, size_t count);
  // The next region made or entered in the current region is item `number` of the list it
  // holds, under `name`, the bytes of "Item<number>" (an ItemName's, left as they are until that
  // region is made or entered). Writing: a region made under those very bytes is then known to
  // bear a name no child of a list's items bears yet, with no need to read its number. Reading:
  // a region entered under them is looked for at the place its number gives among children
  // known to be a list's items, with no lookup by name. Regions take the hint while those bytes
  // stand; a list drops it when it is done.
  void expect_item(size_t number, std::string_view name) {
    expected_item_ = name.data();
    expected_item_size_ = name.size();
    expected_item_number_ = number;
    expected_in_ = current_.index;
  }
  void forget_expected_item() { expected_item_ = nullptr; }
  // Room for `count` fields in all in the current region.
  void reserve_fields(size_t count) { current_node_->fields.reserve(count, *arena_); }
  // A name whose bytes are in this visitor's arena.
  VisitorName make_name(std::string_view text) { return VisitorName(text, *arena_); }
  // Whether a name in this visitor's tree has the bytes of `kept`, a name kept for good (a
  // described type's key, an item's name), as visitor_name_equals tells. A loaded tree's names
  // mostly share the bytes of the first of their shape, so the name found to match a kept one is
  // remembered and then matched by where its bytes are; a name that owns its bytes (and so may be
  // freed while the tree lives) is not.
  [[gnu::always_inline]] bool is_kept_name(const VisitorName& name, const VisitorName& kept) const {
    KnownName& known = known_names_[(kept.storage() / alignof(uint32_t)) % KNOWN_NAME_SLOTS];
    if (known.kept == kept.storage() && known.name == name.storage()) return true;
    if (!visitor_name_equals(name, kept)) return false;
    if (!name.owns_bytes()) known = {kept.storage(), name.storage()};
    return true;
  }

  // is_kept_name for the name of item `i` of a list, `kept` ("Item<i>", kept for good): the names
  // found to match the first items' are remembered by the item's number.
  [[gnu::always_inline]] bool is_item_name(const VisitorName& name, size_t i, const VisitorName& kept) const {
    if (i >= KNOWN_ITEM_NAMES) return is_kept_name(name, kept);
    if (known_items_[i] == name.storage()) return true;
    if (!visitor_name_equals(name, kept)) return false;
    if (!name.owns_bytes()) known_items_[i] = name.storage();
    return true;
  }

  // Context objects for visits, one per type. A visitor carries a few, asked for per node of a
  // scene: they stand in a short list, found by their type with no hashing.
  template <class T>
  void blackboard_insert(std::shared_ptr<T> object) {
    for (auto& [type, held] : blackboard_)
      if (type == std::type_index(typeid(T))) {
        held = std::move(object);
        return;
      }
    blackboard_.emplace_back(std::type_index(typeid(T)), std::move(object));
  }
  template <class T>
  std::shared_ptr<T> blackboard_get() const {
    for (const auto& [type, held] : blackboard_)
      if (type == std::type_index(typeid(T))) return std::static_pointer_cast<T>(held);
    return nullptr;
  }
  // The object itself, or null, with no share of it taken: valid while it stays on the blackboard.
  template <class T>
  T* blackboard_find() const {
    for (const auto& [type, held] : blackboard_)
      if (type == std::type_index(typeid(T))) return static_cast<T*>(held.get());
    return nullptr;
  }

  // Shared objects, numbered at their first visit. Writing: the number of the object (by
  // identity) and whether this is its first visit, when its data must be written.
  struct SharedNumber {
    uint64_t number;
    bool first;
  };
  SharedNumber register_shared_for_write(std::shared_ptr<void> object, std::string_view type_name);
  // Reading: the object registered under a number, checked against the wanted type; null when the
  // number was not met yet. Number 0 is UnexpectedRcNullIndex, another type TypeMismatch.
  Result<std::shared_ptr<void>, VisitError> find_shared_for_read(uint64_t number,
                                                                 std::string_view type_name) const;
  void register_shared_for_read(uint64_t number, std::shared_ptr<void> object,
                                std::string_view type_name);
  void unregister_shared(uint64_t number);

 private:
  friend class VisitRegionGuard;
  Visitor(NodePool nodes, NodeHandle root, uint32_t version, size_t binary_size,
          std::unique_ptr<RegionArena> arena);
  // Called by the guard's release, its one caller: every region visited is left through it, so
  // it is inline.
  void leave_region();
  [[noreturn]] static void fatal_no_active_node();
  // Room for `records` node records in all, taken in huge pages when it is large.
  void reserve_records(size_t records);
  struct ChildIndex;
  // Where a lookup in an indexed region looked, so that the region then entered is indexed
  // without hashing its name again.
  struct ChildLookup {
    ChildIndex* index = nullptr;
    uint32_t hash = 0;
    // Set when the region's children are a list's items in order and the name is that of the
    // next item: the child then made of it keeps them so, with no need to read its name again.
    ChildIndex* next_item = nullptr;
  };
  // The first child of the current region with that name, or none.
  NodeHandle find_child(std::string_view name, ChildLookup* lookup) const;
  void index_new_child(const ChildLookup& lookup, size_t position);
  // The field list of the current region for a new field of that name (made on the region's
  // first field), or null when the region holds a field of that name.
  ArenaList<VisitorField>* fields_for(std::string_view name);
  // The field list of the current region for a new field of that name and the name it is given
  // (shared with the like's where it stands as that), or null when the region holds a field of
  // that name.
  ArenaList<VisitorField>* field_place(std::string_view name, VisitorName& out);

  // Names of the children of the regions with many of them (the items of long lists), so that
  // entering each item does not scan all the others. Children are only ever appended, so an
  // index covers the first `indexed` of them and grows on use. A flat table of name hashes and
  // child positions: no key is copied and no entry allocated, and the names are compared in the
  // nodes themselves.
  struct ChildIndex {
    size_t indexed = 0;
    size_t used = 0;
    // Whether no two of the indexed children share a name, and where the child found last is
    // (SIZE_MAX before the first). The items of a list are looked up in order, and read back
    // they stand in reverse: with distinct names, a neighbour of the last one found that bears
    // the name is the child of that name, found without hashing.
    bool distinct = true;
    size_t last_found = SIZE_MAX;
    // Whether the children are the items of a list, "Item0", "Item1", ... as written, or the
    // same reversed, as read back (children are stored last first): an item is then found at
    // the position its number gives, with no hashing, and a new one needs no search. It covers
    // the first `items_checked` children; in order, later ones are checked as they come.
    enum class Items : uint8_t { Unknown, InOrder, Reversed, No };
    Items items = Items::Unknown;
    size_t items_checked = 0;
    // Hash in the high half, position + 1 in the low half; 0 is an empty slot.
    std::vector<uint64_t> slots;
    // Slots for `entries` entries in all.
    void make_room(size_t entries);
    // Puts a slot into the first free place from its hash on; there must be one.
    void place(uint64_t slot);
  };
  void prefetch_items_after(const VisitorNode& node, size_t at, bool backwards) const;
  NodeHandle find_indexed_child(ChildIndex& index, const VisitorNode& node, std::string_view name,
                                uint32_t hash) const;
  // The child of that name found through the items' order, or none; false when the children
  // are not (or no longer) a list's items and the name must be looked up otherwise.
  bool find_item_child(ChildIndex& index, const VisitorNode& node, std::string_view name,
                       NodeHandle& found, ChildLookup* lookup) const;

  NodePool nodes_;
  // The room of the written nodes' lists; kept behind a pointer so that it stays where it is
  // when the visitor moves, and declared after the nodes (see the destructor).
  std::unique_ptr<RegionArena> arena_;
  NodeHandle root_;
  NodeHandle current_;
  // The node of current_, looked up once per region entered or left rather than on every field;
  // set again wherever current_ changes or the node pool may move.
  VisitorNode* current_node_ = nullptr;
  void set_current(NodeHandle handle) {
    current_ = handle;
    current_node_ = &nodes_.borrow_mut(handle);
  }
  // Writing: the regions open from the root down, one per depth, and what each writes after.
  // A written tree is mostly of repeated shapes (the items of a list, the nodes of a scene), so a
  // new region has a like: the child at its place in the like of the region it is made in, else
  // the child made before it there. While a region's fields and children come in the order and
  // under the names of its like's, each shares its name with the like's and needs no lookup: the
  // like's names are distinct (it is trusted, below) and those before it are the ones there.
  // Fields and children are only ever appended, also those put into a node directly.
  struct Level {
    const VisitorField* like_fields = nullptr;
    uint32_t like_field_count = 0;
    uint32_t like_child_count = 0;
    const NodeHandle* like_children = nullptr;
    // How many of the region's first fields and children stand as its like's do, and how many of
    // them were added through the visitor's calls (which keep names distinct) rather than put in
    // directly.
    uint32_t matched_fields = 0;
    uint32_t added_fields = 0;
    uint32_t matched_children = 0;
    uint32_t made_children = 0;
    // How many of the region's first children are the items of a list, "Item0", "Item1", ... in
    // order, made through make_region; counted while they are all its children.
    uint32_t items = 0;
  };
  std::vector<Level> levels_;
  // The open region's level; null in a visitor that reads.
  Level* level_ = nullptr;
  // The regions left with a field or child put in directly, by index: no region takes them as
  // its like.
  std::vector<uint64_t> untrusted_;
  bool any_untrusted_ = false;
  // Marks the region of that index as one that takes no region as its like.
  void distrust(uint32_t index);
  bool untrusted(uint32_t index) const {
    return index / 64 < untrusted_.size() && (untrusted_[index / 64] >> (index % 64) & 1);
  }
  // The like of a new region made at `position` among the current region's children, or null.
  const VisitorNode* like_of_child(size_t position) const;
  // Writing: the like's name for a field of that name at the current region's next place, when
  // its fields so far stand as the like's: the field needs no lookup.
  const VisitorName* like_field_name(std::string_view name) const {
    const Level* level = level_;
    if (!level) return nullptr;
    const size_t at = current_node_->fields.size();
    if (at != level->matched_fields || at >= level->like_field_count) return nullptr;
    const VisitorName& like = level->like_fields[at].name;
    return visitor_name_equals(like, name) ? &like : nullptr;
  }
  // Counts a field added through the visitor's calls at place `at` of the current region, and
  // one that stands as its like's.
  void note_added_field(size_t at) {
    if (level_ && at == level_->added_fields) ++level_->added_fields;
  }
  void note_matched_field() {
    ++level_->matched_fields;
    ++level_->added_fields;
  }
  // The room a new list takes after its like's: that many, up to a bound, so that a region
  // written after a long one does not take all its room.
  static constexpr uint32_t LIKE_ROOM_BOUND = 64;
  static uint32_t like_room(uint32_t count) { return std::min(count, LIKE_ROOM_BOUND); }
  // The room a new field list takes: as its like's, else as that of the region left last.
  uint32_t field_room() const {
    return std::max<uint32_t>(level_ && level_->like_field_count ? like_room(level_->like_field_count) : field_hint_, 2);
  }
  Result<VisitRegionGuard, VisitError> make_region(std::string_view name);
  Result<VisitRegionGuard, VisitError> enter_stored_region(std::string_view name);
  bool reading_ = false;
  uint32_t version_ = 0;
  VisitorFlags flags_ = VisitorFlags::NONE;
  size_t binary_size_ = 0;
  // What expect_item was told, and the region it was told in.
  const char* expected_item_ = nullptr;
  size_t expected_item_size_ = 0;
  size_t expected_item_number_ = 0;
  uint32_t expected_in_ = UINT32_MAX;
  // Reading: the child expect_item points at, when the current region's children are known to
  // be a list's items and that one bears the name; else none, and the name is looked up.
  NodeHandle expected_item_child(std::string_view name) const;
  // Fields of the region left last: the items of a list are regions of one shape, so the next
  // region's field list is made that size at once.
  uint32_t field_hint_ = 8;
  // A one-word summary of the names of the fields of one region (the one written to last): a
  // new name whose bit is not set is in no field there, and the region's fields are then not
  // compared with it one by one. It covers the first `names_counted_` fields; fields are only
  // ever appended, also those put into a node directly, and the next add counts those in.
  uint32_t names_node_ = UINT32_MAX;
  uint32_t names_counted_ = 0;
  uint64_t name_bits_ = 0;
  struct FieldPlace {
    uint32_t node;
    uint32_t position;
  };
  // The fields know_heap_field was told of.
  std::vector<FieldPlace> heap_fields_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> blackboard_;
  uint64_t shared_counter_ = 1;
  std::map<uint64_t, std::shared_ptr<void>> shared_objects_;
  std::unordered_map<const void*, uint64_t> shared_numbers_;
  std::map<uint64_t, std::string_view> shared_types_;
  // The child found last and the region it was found in: a visit often asks whether a region
  // is there and then enters it, or enters one twice (an inheritable value reads its flags
  // first), and each of those would scan the siblings again. Regions are never removed and
  // children only ever appended, so it stays the first of its name.
  mutable uint32_t found_in_ = UINT32_MAX;
  mutable NodeHandle found_child_;
  mutable std::unordered_map<uint32_t, ChildIndex> child_indices_;
  // The index looked in last and its region (entries of the map stay where they are).
  mutable uint32_t last_indexed_node_ = UINT32_MAX;
  mutable ChildIndex* last_index_ = nullptr;
  // Reading: what a lookup learnt of the children of a region with a few of them, kept for the
  // regions last looked in by their index (the regions on the way down to the one visited have
  // different ones). A visit asks for the children in the order they were written, so the one
  // asked for is most often a neighbour of the one found last; that neighbour is the first of
  // its name only when no two children share a name, which is learnt once per region.
  struct ChildScan {
    uint32_t node = UINT32_MAX;
    uint32_t count = 0;
    uint32_t last_found = 0;
    bool distinct = false;
    // A bit per child's name (as for the fields written): a name whose bit is not set is that
    // of no child, and the lookup of an absent region compares no name.
    uint64_t name_bits = 0;
  };
  static constexpr size_t CHILD_SCAN_SLOTS = 16;
  // What was learnt of the children of a few regions, kept by where their names' bytes are: the
  // regions of one shape in a loaded tree (the transforms of all the nodes of a scene) share
  // their children's names, so a region of a shape learnt before is known again from those
  // addresses alone, and no child's name is read or compared. Only names that own no bytes are
  // kept (an arena's or kept for good, so they stay where they are while the visitor lives).
  struct ChildShape {
    uint32_t count = 0;
    bool distinct = false;
    uint64_t name_bits = 0;
    uintptr_t names[INDEXED_CHILD_COUNT] = {};
  };
  static constexpr size_t CHILD_SHAPE_SLOTS = 4;
  mutable ChildShape child_shapes_[CHILD_SHAPE_SLOTS];
  mutable uint32_t next_child_shape_ = 0;
  struct KnownName {
    uintptr_t kept = 0;
    uintptr_t name = 0;
  };
  static constexpr size_t KNOWN_NAME_SLOTS = 32;
  mutable KnownName known_names_[KNOWN_NAME_SLOTS] = {};
  static constexpr size_t KNOWN_ITEM_NAMES = 16;
  mutable uintptr_t known_items_[KNOWN_ITEM_NAMES] = {};
  mutable ChildScan child_scans_[CHILD_SCAN_SLOTS];
  NodeHandle find_scanned_child(const VisitorNode& node, std::string_view name) const;
  // The first of a few children that bears the name, noted as the one found last; none if none does.
  NodeHandle first_child_bearing(const VisitorNode& node, std::string_view name) const;
  // What know_region_shapes was told, and the answers noted of the shapes.
  std::vector<uint32_t> region_shapes_;
  std::vector<uint32_t> shape_sizes_;
  struct ShapeAnswer {
    uint32_t shape = 0;
    uint32_t answer = 0;
    const void* question = nullptr;
  };
  static constexpr size_t SHAPE_ANSWER_SLOTS = 16;
  // A shape is mostly asked one question, by the one type stored in its regions.
  static constexpr size_t SHAPE_ANSWER_WAYS = 2;
  mutable ShapeAnswer shape_answers_[SHAPE_ANSWER_SLOTS][SHAPE_ANSWER_WAYS];
  void learn_children(ChildScan& scan, const VisitorNode& node) const;
};

// A region's pool record is one cache line on a 64-bit machine, since its lists keep no arena:
// a large tree's records are most of the memory a load writes and the read visit reads.
static_assert(sizeof(void*) != 8 || sizeof(Visitor::NodePool::Record) == 64, "a region's record is one cache line");

inline void Visitor::leave_region() {
  const VisitorNode& node = *current_node_;
  field_hint_ = static_cast<uint32_t>(node.fields.size());
  NodeHandle parent = node.parent;
  if (parent.is_none()) [[unlikely]]
    fatal_no_active_node();
  if (level_) {
    // A region with a field or a child put in directly may hold names twice: it is no like.
    if (level_->added_fields != node.fields.size() || level_->made_children != node.children.size()) [[unlikely]]
      distrust(current_.index);
    --level_;
  }
  // No region is ever dropped, in a visitor that writes or reads: the parent is live, reached
  // with no check.
  current_ = parent;
  current_node_ = &nodes_.live_object(parent.index);
}

inline VisitRegionGuard::~VisitRegionGuard() {
  if (visitor_) visitor_->leave_region();
}

// ---- The binary form, magic "TBAF" ----
// The bytes of one field's record in the binary form: name length, name, type id, payload.
inline size_t binary_field_size(std::string_view name, const FieldKind& value) {
  size_t payload;
  switch (value.info().elem) {
    case FieldElem::Blob: payload = 4 + value.bytes().size(); break;
    case FieldElem::Text: payload = 4 + value.text().size(); break;
    case FieldElem::Pod: payload = 13 + value.bytes().size(); break;
    default: payload = value.inline_size();
  }
  return 4 + name.size() + 1 + payload;
}
VisitResult save_binary_to_writer(const Visitor& visitor, std::vector<uint8_t>& sink);
Result<std::vector<uint8_t>, VisitError> save_binary_to_vec(const Visitor& visitor);
// Writes a temporary file beside the target and renames it, so a failed save leaves the old file.
VisitResult save_binary_to_file(const Visitor& visitor, const std::filesystem::path& path);
Result<Visitor, VisitError> load_binary_from_reader(std::span<const uint8_t> bytes);

// ---- The text form, magic "TTAX" ----
std::string save_ascii_to_string(const Visitor& visitor);
// The current region and its subtree, depth 0 at its top, and one more line feed.
std::string node_to_ascii_string(const Visitor& visitor);
VisitResult save_text_to_file(const Visitor& visitor, const std::filesystem::path& path);
Result<Visitor, VisitError> load_ascii_from_reader(std::span<const uint8_t> bytes);

// Either form, told apart by the magic.
Result<Visitor, VisitError> load_from_bytes(std::span<const uint8_t> bytes);

// Nesting deeper than this in stored bytes is refused (a User error), so damaged or hostile
// input cannot exhaust the stack of the recursive readers.
inline constexpr size_t MAX_VISITOR_DEPTH = 256;

}  // namespace tesmo
