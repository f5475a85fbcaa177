// The generic visits: described records, lists, fixed arrays, maps, optionals, enumerations (plain
// and with data), handles and pools. A type's visit is then its description, one line per field;
// a type that saves itself differently overloads `visit(T&, std::string_view, Visitor&)` in its
// own namespace or gives itself a member `visit(std::string_view, Visitor&)`.
//
// Include this in the .cpp files that instantiate visits, not in widely included headers.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/fwd.hpp"
#include "core/pool/handle.hpp"
#include "core/pool/pool.hpp"
#include "core/reflect/describe.hpp"
#include "core/visitor/impls.hpp"
#include "core/visitor/visitor.hpp"

namespace tesmo {

// "min_ccd_dt" -> "MinCcdDt", "body1" -> "Body1".
std::string camel_case_key(std::string_view name);
// "Item0", "Item1", ...
std::string item_name(size_t index);
// The same name made in place, for the item loops of the visits below: no text is built.
class ItemName {
 public:
  explicit ItemName(size_t index) {
    char* p = buf_ + sizeof buf_;
    do {
      *--p = static_cast<char>('0' + index % 10);
      index /= 10;
    } while (index);
    p -= 4;
    p[0] = 'I', p[1] = 't', p[2] = 'e', p[3] = 'm';
    start_ = static_cast<uint8_t>(p - buf_);
  }
  operator std::string_view() const { return {buf_ + start_, sizeof buf_ - start_}; }
  // Makes this the name of the next item ("Item9" -> "Item10") in place: the read loops over a
  // list's items step through the names rather than making each one anew.
  void next() {
    char* p = buf_ + sizeof buf_;
    while (*--p == '9') *p = '0';
    if (*p != 'm') {
      ++*p;
      return;
    }
    // Every digit was a 9: one digit more, "Item1" and the zeros.
    char* at = buf_ + --start_;
    at[0] = 'I', at[1] = 't', at[2] = 'e', at[3] = 'm', at[4] = '1';
  }

 private:
  char buf_[24];
  uint8_t start_;
};
// "Unknown ID for type `Projection`: `7`", from the type's full path.
VisitError unknown_id_error(std::string_view type_path, uint32_t id);
// A region's fields and children: the most items a stored count can really have, so a damaged
// count never reserves more than the input holds.
size_t stored_item_bound(const Visitor& visitor);
// A pool's free stack read from a file must name distinct, empty records below the record count.
VisitResult check_free_stack(const std::vector<uint32_t>& free_stack, const std::vector<bool>& occupied);

template <class T>
concept MemberVisit = requires(T& value, std::string_view name, Visitor& visitor) {
  { value.visit(name, visitor) } -> std::same_as<VisitResult>;
};

// Declared first, so the generic visits find each other for nested containers.
template <MemberVisit T>
VisitResult visit(T& value, std::string_view name, Visitor& visitor);
template <Described T>
  requires(!MemberVisit<T>)
VisitResult visit(T& value, std::string_view name, Visitor& visitor);
template <Described T>
VisitResult visit_fields(T& value, Visitor& visitor);
template <class T, class A>
VisitResult visit(std::vector<T, A>& list, std::string_view name, Visitor& visitor);
template <class T, size_t N>
VisitResult visit(std::array<T, N>& array, std::string_view name, Visitor& visitor);
template <class T>
VisitResult visit(std::optional<T>& value, std::string_view name, Visitor& visitor);
template <class K, class V, class C, class A>
VisitResult visit(std::map<K, V, C, A>& map, std::string_view name, Visitor& visitor);
template <class K, class V, class H, class E, class A>
VisitResult visit(std::unordered_map<K, V, H, E, A>& map, std::string_view name, Visitor& visitor);
template <DescribedVariant V>
VisitResult visit(V& value, std::string_view name, Visitor& visitor);
template <DescribedEnum E>
VisitResult visit(E& value, std::string_view name, Visitor& visitor);
template <class T>
VisitResult visit(Handle<T>& handle, std::string_view name, Visitor& visitor);
VisitResult visit(ErasedHandle& handle, std::string_view name, Visitor& visitor);
template <class T, class P>
VisitResult visit(Pool<T, P>& pool, std::string_view name, Visitor& visitor);

namespace visit_detail {
// A member's general visit behind a pointer: one function for each member type, shared by every
// record and map that has one.
template <class M>
VisitResult erased_member_visit(void* member, std::string_view key, Visitor& visitor) {
  return visit(*static_cast<M*>(member), key, visitor);
}
using ErasedMemberVisit = VisitResult (*)(void* member, std::string_view key, Visitor& visitor);
}  // namespace visit_detail

// Types whose visit needs context objects on the visitor's blackboard (a resource handle needs
// the resource manager): specialise as true beside the type.
template <class T>
struct VisitNeedsContext : std::false_type {};

namespace visit_detail {
template <class T> struct Shape { static constexpr int kind = 0; };
template <class U, class A> struct Shape<std::vector<U, A>> { static constexpr int kind = 1; using Item = U; };
template <class U, size_t N> struct Shape<std::array<U, N>> { static constexpr int kind = 1; using Item = U; };
template <class U> struct Shape<std::optional<U>> { static constexpr int kind = 1; using Item = U; };
template <class U, class P> struct Shape<Pool<U, P>> { static constexpr int kind = 1; using Item = U; };
template <class U> struct Shape<InheritableVariable<U>> { static constexpr int kind = 1; using Item = U; };
template <class K, class V, class C, class A> struct Shape<std::map<K, V, C, A>> {
  static constexpr int kind = 2; using Key = K; using Value = V;
};
template <class K, class V, class H, class E, class A> struct Shape<std::unordered_map<K, V, H, E, A>> {
  static constexpr int kind = 2; using Key = K; using Value = V;
};

// Whether the visits can save and load a T; with `standalone`, also with no context on the
// visitor. A described record counts by its fields, also when it has a visit of its own.
template <class T, bool standalone>
constexpr bool visitable();

template <Described T, bool standalone>
constexpr bool fields_visitable() {
  return std::apply(
      [](const auto&... field) {
        return ((field.opts.skip_visit ||
                 visitable<typename std::remove_cvref_t<decltype(field)>::Member, standalone>()) &&
                ...);
      },
      TypeMeta<T>::fields());
}

template <class A, bool standalone>
constexpr bool alternative_visitable() {
  if constexpr (std::is_same_v<A, std::monostate>) {
    return true;
  } else if constexpr (Described<A>) {
    return std::is_default_constructible_v<A> && fields_visitable<A, standalone>();
  } else {
    return std::is_default_constructible_v<A> && visitable<A, standalone>();
  }
}
template <class V, bool standalone, size_t... I>
constexpr bool alternatives_visitable(std::index_sequence<I...>) {
  return (alternative_visitable<std::variant_alternative_t<I, V>, standalone>() && ...);
}

template <class T, bool standalone>
constexpr bool visitable() {
  using S = Shape<T>;
  if constexpr (standalone && VisitNeedsContext<T>::value) {
    return false;
  } else if constexpr (MemberVisit<T>) {
    return true;
  } else if constexpr (!requires(T& v, Visitor& visitor) { visit(v, std::string_view{}, visitor); }) {
    return false;
  } else if constexpr (S::kind == 1) {
    return std::is_default_constructible_v<typename S::Item> &&
           visitable<typename S::Item, standalone>();
  } else if constexpr (S::kind == 2) {
    return std::is_default_constructible_v<typename S::Key> &&
           std::is_default_constructible_v<typename S::Value> &&
           visitable<typename S::Key, standalone>() && visitable<typename S::Value, standalone>();
  } else if constexpr (DescribedVariant<T>) {
    return alternatives_visitable<T, standalone>(std::make_index_sequence<std::variant_size_v<T>>());
  } else if constexpr (Described<T>) {
    return fields_visitable<T, standalone>();
  } else {
    return true;
  }
}
}  // namespace visit_detail

// Whether a T can be saved and loaded with no context on the visitor: what the reflection tables
// ask before they register a type's visit.
template <class T>
constexpr bool visits_standalone() {
  return visit_detail::visitable<T, true>();
}

// The types whose visits the registry keeps: described types, the types that visit themselves
// and the containers of those. The visits of single values (numbers, texts, maths types) are
// one field each and are left out.
template <class T>
constexpr bool registers_visit() {
  using S = visit_detail::Shape<T>;
  if constexpr (!visits_standalone<T>()) {
    return false;
  } else if constexpr (S::kind == 1) {
    return registers_visit<typename S::Item>();
  } else if constexpr (S::kind == 2) {
    return registers_visit<typename S::Key>() || registers_visit<typename S::Value>();
  } else {
    return MemberVisit<T> || Described<T> || DescribedVariant<T> || DescribedEnum<T>;
  }
}

// ---------------------------------------------------------------------------------------------

template <MemberVisit T>
VisitResult visit(T& value, std::string_view name, Visitor& visitor) {
  return value.visit(name, visitor);
}

namespace visit_detail {
// The members a record's visit writes and reads in place: one numeric field of a payload kept
// inside the field, or a text.
template <class M>
concept SmallInlineField = requires { InlineFieldKind<M>::tag; } && sizeof(M) <= FieldKind::SMALL_BYTES;
template <class M>
concept InPlaceField = SmallInlineField<M> || std::is_same_v<M, std::string>;

// What the visits of a described type use for every record of it, made once: the keys, as texts
// and as names kept for good, whether no two of them are alike (the fast paths below then
// apply), and the names and kinds of the members read in place, in order.
template <size_t N>
struct FieldLayout {
  std::array<std::string, N> keys;
  std::array<VisitorName, N> names;
  bool distinct = true;
  std::array<VisitorName, N> in_place_names;
  std::array<FieldTag, N> in_place_tags{};
  size_t in_place_count = 0;
  // A bit for each of the first 64 in-place members that is a text, by its place among them.
  uint64_t in_place_texts = 0;
  // The bytes the records of the first k in-place members take in the binary form apart from
  // their payloads (name length, name, kind), by k.
  std::array<size_t, N + 1> in_place_record_bytes{};
};

// What a layout takes from one member's description, as constant data: the key it names (empty:
// the CamelCase of the reflected name) and, for a member read and written in place, its kind.
struct FieldKeySource {
  std::string_view key;
  std::string_view name;
  FieldTag tag;
  bool in_place;
};

// Fills the keys, names and in-place lists of a layout of `count` members from their sources
// (core/visitor/visit.cpp): one body for every type, each giving only its constant sources.
void fill_field_layout(const FieldKeySource* sources, size_t count, std::string* keys, VisitorName* names,
                       bool& distinct, VisitorName* in_place_names, FieldTag* in_place_tags, size_t& in_place_count);

template <class M>
constexpr FieldKeySource field_key_source(std::string_view key, std::string_view name, bool skip_visit) {
  if constexpr (std::is_same_v<M, std::string>) {
    return {key, name, FieldTag::String, !skip_visit};
  } else if constexpr (SmallInlineField<M>) {
    return {key, name, InlineFieldKind<M>::tag, !skip_visit};
  } else {
    return {key, name, FieldTag{}, false};
  }
}

template <Described T>
inline constexpr auto field_key_sources = std::apply(
    [](const auto&... field) {
      return std::array<FieldKeySource, sizeof...(field)>{
          field_key_source<typename std::remove_cvref_t<decltype(field)>::Member>(
              field.opts.key, field.opts.name.empty() ? field.name : field.opts.name, field.opts.skip_visit)...};
    },
    described_fields<T>);

// Inline: every record's visit asks for its type's layout, which is then only a check that it was
// made; making it stays out of line.
template <Described T>
[[gnu::always_inline]] inline const auto& field_layout() {
  constexpr size_t N = std::tuple_size_v<decltype(TypeMeta<T>::fields())>;
  static const FieldLayout<N> layout = []() __attribute__((noinline)) {
    FieldLayout<N> out;
    fill_field_layout(field_key_sources<T>.data(), N, out.keys.data(), out.names.data(), out.distinct,
                      out.in_place_names.data(), out.in_place_tags.data(), out.in_place_count);
    for (size_t k = 0; k < out.in_place_count && k < N; ++k) {
      out.in_place_record_bytes[k + 1] = out.in_place_record_bytes[k] + 5 + out.in_place_names[k].size();
      if (k < 64 && out.in_place_tags[k] == FieldTag::String) out.in_place_texts |= uint64_t{1} << k;
    }
    return out;
  }();
  return layout;
}

// Out of line, so that a record's visit stays a call per member in every unit that makes one:
// reading in place, the field at `position` of the current region when it has that name and
// kind (a truth is made 0 or 1 into one byte), copied into `out`; a text also only when no
// region of that name stands for it (a text may be stored as a region, which is read first).
bool read_inline_in_place(const Visitor& visitor, size_t position, std::string_view name, FieldTag tag, void* out,
                          size_t size);
bool read_text_in_place(const Visitor& visitor, size_t position, std::string_view name, std::string& out);
// Reading: whether the first `count` fields of the current region are, in order, fields of these
// names and kinds, each as read_inline_in_place or read_text_in_place would take it. A record
// whose members all stand where they were written is then read with one look at its region.
// `texts` has a bit set for each of the first 64 that is a text, by its place.
bool fields_in_place(const Visitor& visitor, const VisitorName* names, const FieldTag* tags, size_t count,
                     uint64_t texts);
// Reading: the payload of a field that fields_in_place found to be of the member's kind.
template <InPlaceField M>
inline void take_in_place(M& out, const FieldKind& value) {
  if constexpr (std::is_same_v<M, std::string>) {
    // Emptied and appended to rather than assigned: an assignment takes the general replace,
    // which allows for the text being part of the string itself and is the slower call.
    const std::string_view text = value.text();
    out.clear();
    out.append(text.data(), text.size());
  } else if constexpr (std::is_same_v<M, bool>) {
    out = value.inline_data()[0] != 0;
  } else {
    std::memcpy(&out, value.inline_data(), sizeof(M));
  }
}
// Reading: a list of numbers in its region as written, in one look at the region: its "Length"
// (as read_in_place takes it from the first field), the most items the region can hold
// (stored_item_bound), and the fields from position 1 on, of which the first `taken` (up to the
// length and the bound) are, in order, "Item0", "Item1", ... of kind `tag`. `length_read` is
// false, and nothing else is set, when the first field is no such length.
struct NumberListRead {
  const VisitorField* items = nullptr;
  size_t taken = 0;
  size_t bound = 0;
  uint32_t length = 0;
  bool length_read = false;
};
NumberListRead read_number_list_in_place(const Visitor& visitor, FieldTag tag);

// Reading, in place: takes the field at `position` of the current region when it has that name
// and the member's kind, which the caller knows to be the first of its name (no field before it
// bears it), and gives true; false leaves the member to the general visit.
template <InPlaceField M>
inline bool read_in_place(M& value, size_t position, std::string_view name, const Visitor& visitor) {
  if constexpr (std::is_same_v<M, std::string>) {
    return read_text_in_place(visitor, position, name, value);
  } else {
    return read_inline_in_place(visitor, position, name, InlineFieldKind<M>::tag, &value, sizeof(M));
  }
}
}  // namespace visit_detail

// Visits each field in declaration order under its key (FieldOpts::key, else the CamelCase of the
// reflected name, so positional fields named "0", "1" keep those keys), in the current region. The first failure
// of a required field ends the visit; failures of optional fields are dropped.
template <Described T>
VisitResult visit_fields(T& value, Visitor& visitor) {
  static_assert(visit_detail::fields_visitable<T, false>(), "a field of this described type has no visit");
  return DescribedVisit<T>::fields(value, visitor);
}

namespace visit_detail {
// The fields of a record, in one pass. Where the type's keys are distinct, a member stored as one
// field is written or read in place, with no lookup by name:
// - writing, while the region holds only the fields this visit put there, all under other keys
//   (it starts empty, and no other member's visit has added to it), a key is not there yet;
// - reading, the fields are looked for in the order written: while the fields before `at` are
//   ones this visit took, under other keys, the field at `at` that bears a key is the first of
//   that name. A field found elsewhere, or missing, goes through the general visit.
// Where each member stands among those written and read in place (the order of the layout's
// in-place names), and how many of them lead the record, before any other member: those are
// written at once, as no other member's visit can have put a field there before them.
template <Described T>
struct InPlaceOrder {
  static constexpr auto meta = TypeMeta<T>::fields();
  static constexpr size_t N = std::tuple_size_v<decltype(meta)>;
  template <size_t I>
  static constexpr bool in_place() {
    using Field = std::tuple_element_t<I, std::remove_const_t<decltype(meta)>>;
    return InPlaceField<typename Field::Member> && !std::get<I>(meta).opts.skip_visit;
  }
  static constexpr auto slots = []<size_t... I>(std::index_sequence<I...>) {
    std::array<size_t, N> out{};
    [[maybe_unused]] size_t slot = 0;
    ((out[I] = slot, slot += in_place<I>() ? 1 : 0), ...);
    return out;
  }(std::make_index_sequence<N>());
  static constexpr size_t total = []<size_t... I>(std::index_sequence<I...>) {
    return ((in_place<I>() ? 1 : 0) + ... + 0);
  }(std::make_index_sequence<N>());
  static constexpr size_t leading = []<size_t... I>(std::index_sequence<I...>) {
    size_t count = 0;
    [[maybe_unused]] bool open = true;  // a type without members folds over nothing
    ((open = open && (in_place<I>() || std::get<I>(meta).opts.skip_visit), count += open && in_place<I>() ? 1 : 0),
     ...);
    return count;
  }(std::make_index_sequence<N>());
  // The members' indices of the leading ones, in order.
  static constexpr auto leading_members = []<size_t... I>(std::index_sequence<I...>) {
    std::array<size_t, leading> out{};
    [[maybe_unused]] size_t k = 0;
    ((in_place<I>() && slots[I] < leading ? (void)(out[k++] = I) : (void)0), ...);
    return out;
  }(std::make_index_sequence<N>());
};

// The general visit of one member of a record (core/visitor/visit.cpp): false, with the failure in
// `result`, when the member is required and fails; an optional member's failure is dropped.
bool visit_member(ErasedMemberVisit visit, void* member, std::string_view key, Visitor& visitor, bool optional,
                  VisitResult& result);

template <Described T, size_t... I>
VisitResult visit_fields_in_order(T& value, Visitor& visitor, std::index_sequence<I...>) {
  [[maybe_unused]] static constexpr auto meta = TypeMeta<T>::fields();  // a type without members uses none
  using Order = InPlaceOrder<T>;
  const auto& layout = field_layout<T>();
  const bool reading = visitor.is_reading();
  bool in_place = layout.distinct && (reading || std::as_const(visitor).current_node().fields.empty());
  [[maybe_unused]] size_t at = 0;
  // Reading, the members found all in place at once are taken with no further check.
  [[maybe_unused]] const bool all_in_place =
      in_place && reading && layout.in_place_count > 0 &&
      fields_in_place(visitor, layout.in_place_names.data(), layout.in_place_tags.data(), layout.in_place_count,
                      layout.in_place_texts);
  // Read once: the members taken from them are written through pointers the compiler cannot tell
  // from the visitor's own.
  [[maybe_unused]] const VisitorField* const in_place_fields =
      all_in_place ? std::as_const(visitor).current_node().fields.data() : nullptr;
  // Writing, the leading members go in first, with no check between them.
  [[maybe_unused]] const bool leading_written = Order::leading > 0 && in_place && !reading;
  if (in_place && !reading) {
    if constexpr (Order::total > 0) {
      if (std::as_const(visitor).current_node().fields.capacity() == 0) visitor.reserve_fields(Order::total);
    }
    if constexpr (Order::leading > 0) {
      [&]<size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
        visitor.append_members(layout.in_place_names.data(), layout.in_place_record_bytes[Order::leading],
                               std::get<Order::leading_members[K]>(meta).get(value)...);
      }(std::make_index_sequence<Order::leading>());
      at = Order::leading;
    }
  }
  VisitResult result;
  // Skipped fields generate nothing; the first failure of a required field ends the visit. The
  // paths in place are made part of this function, the general visit of each member is not.
  (void)(([&]() __attribute__((always_inline)) {
     constexpr const auto& field = std::get<I>(meta);
     if constexpr (!field.opts.skip_visit) {
       using M = typename std::remove_cvref_t<decltype(field)>::Member;
       if constexpr (InPlaceField<M>) {
         if constexpr (Order::slots[I] < Order::leading) {
           if (leading_written) return true;
         }
         if (in_place) {
           if (reading) {
             if (all_in_place) {
               take_in_place(field.get(value), in_place_fields[at].value);
               ++at;
               return true;
             }
             if (read_in_place(field.get(value), at, layout.keys[I], visitor)) {
               ++at;
               return true;
             }
           } else if (std::as_const(visitor).current_node().fields.size() == at) {
             visitor.append_member(layout.names[I], field.get(value));
             ++at;
             return true;
           } else {
             in_place = false;
           }
         }
       }
       return visit_member(&erased_member_visit<M>, &field.get(value), layout.keys[I], visitor,
                           field.opts.optional, result);
     }
     return true;
   }()) && ...);
  return result;
}

template <Described T>
VisitResult visit_fields_here(T& value, Visitor& visitor) {
  return visit_fields_in_order(
      value, visitor, std::make_index_sequence<std::tuple_size_v<decltype(TypeMeta<T>::fields())>>());
}
}  // namespace visit_detail

template <Described T>
  requires(!MemberVisit<T>)
VisitResult visit(T& value, std::string_view name, Visitor& visitor) {
  static_assert(visit_detail::visitable<T, false>(), "a field of this described type has no visit");
  return DescribedVisit<T>::run(value, name, visitor);
}

namespace visit_detail {
// "Length" and the names of the first items of a list, kept for good.
inline constexpr size_t LASTING_ITEM_NAMES = 256;
const VisitorName& lasting_length_name();
// LASTING_ITEM_NAMES names, "Item0" first.
const VisitorName* lasting_item_names();

// Makes a new field's value that of `value`, as append_member takes it; gives the bytes of its
// payload in the binary form.
template <InPlaceField M>
[[gnu::always_inline]] inline size_t assign_member(FieldKind& field, const M& value, RegionArena& arena) {
  if constexpr (std::is_same_v<M, std::string>) {
    field.assign_new_text(value, arena);
    return 4 + value.size();
  } else {
    static_assert(sizeof(M) == FIELD_INLINE_SIZES[static_cast<size_t>(InlineFieldKind<M>::tag)],
                  "a member written in place is its kind's payload");
    field.assign_small(InlineFieldKind<M>::tag, reinterpret_cast<const uint8_t*>(&value), sizeof(M));
    return sizeof(M);
  }
}
}  // namespace visit_detail

// The kinds and sizes are known here, so each field is made with a few stores.
template <class M>
[[gnu::always_inline]] inline void Visitor::append_member(const VisitorName& name, const M& value) {
  ArenaList<VisitorField>& fields = current_node_->fields;
  if (fields.capacity() == 0) [[unlikely]]
    fields.reserve(field_room(), *arena_);
  note_added_field(fields.size());
  VisitorField& field = fields.emplace_back_in(*arena_, VisitorName::sharing(name));
  binary_size_ += 5 + field.name.size() + visit_detail::assign_member(field.value, value, *arena_);
}

template <class... M>
[[gnu::always_inline]] inline void Visitor::append_members(const VisitorName* names, size_t name_bytes,
                                                           const M&... values) {
  constexpr size_t COUNT = sizeof...(M);
  ArenaList<VisitorField>& fields = current_node_->fields;
  const size_t at = fields.size();
  fields.reserve(at + COUNT, *arena_);
  if (level_ && at == level_->added_fields) level_->added_fields += static_cast<uint32_t>(COUNT);
  // Made in the list's room and counted in at once, with the visitor's state in locals: each
  // store of a payload could otherwise be taken to change it, and make it be read again.
  VisitorField* out = fields.spare();
  RegionArena& arena = *arena_;
  size_t bytes = name_bytes;
  size_t i = 0;
  ((::new (static_cast<void*>(out + i)) VisitorField(VisitorName::sharing(names[i])),
    bytes += visit_detail::assign_member(out[i].value, values, arena), ++i),
   ...);
  fields.made(COUNT);
  binary_size_ += bytes;
}

namespace visit_detail {

// Reading a list of numbers, in its own region: "Length" and the items, read in place where they
// stand in the order written (as visit_fields_in_order). Writing makes the region and its fields
// at once (Visitor::add_number_list).
template <class T, class A>
VisitResult visit_items_in_place(std::vector<T, A>& list, Visitor& visitor) {
  constexpr FieldTag TAG = InlineFieldKind<T>::tag;
  const NumberListRead read = read_number_list_in_place(visitor, TAG);
  uint32_t length = read.length;
  [[maybe_unused]] size_t at = 0;
  size_t bound = read.bound;
  if (read.length_read) {
    at = 1;
  } else {
    TESMO_TRY_VOID(visit(length, "Length", visitor));
    bound = stored_item_bound(visitor);
  }
  list.clear();
  const size_t room = std::min<size_t>(length, bound);
  uint32_t i = 0;
  if (at == 1) {
    const size_t taken = read.taken;
    // A short list is read aside and put in at once: its room is then taken and filled in one
    // step, not made, zeroed and written over.
    constexpr size_t ASIDE_BYTES = 256;
    if (taken * sizeof(T) <= ASIDE_BYTES) {
      alignas(T) unsigned char aside[ASIDE_BYTES];
      for (size_t k = 0; k < taken; ++k)
        std::memcpy(aside + k * sizeof(T), read.items[k].value.small_data(), sizeof(T));
      const T* items = reinterpret_cast<const T*>(aside);
      list.assign(items, items + taken);
    } else {
      list.resize(taken);
      for (size_t k = 0; k < taken; ++k) std::memcpy(&list[k], read.items[k].value.small_data(), sizeof(T));
    }
    i = static_cast<uint32_t>(taken);
    at += taken;
  }
  if (i < length) list.reserve(room);
  for (; i < length; ++i) {
    T item{};
    ItemName item_name(i);
    if (read_in_place(item, at, item_name, visitor))
      ++at;
    else
      TESMO_TRY_VOID(visit(item, item_name, visitor));
    list.push_back(item);
  }
  return {};
}
}  // namespace visit_detail

template <class T, class A>
VisitResult visit(std::vector<T, A>& list, std::string_view name, Visitor& visitor) {
  if constexpr (visit_detail::SmallInlineField<T> && !std::is_same_v<T, bool>) {
    if (!visitor.is_reading()) {
      static_assert(sizeof(T) == FIELD_INLINE_SIZES[static_cast<size_t>(InlineFieldKind<T>::tag)],
                    "an item written in place is its kind's payload");
      return visitor.add_number_list(name, InlineFieldKind<T>::tag, list.data(), sizeof(T), list.size());
    }
    auto region = TESMO_TRY(visitor.enter_region(name));
    return visit_detail::visit_items_in_place(list, visitor);
  }
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t length = static_cast<uint32_t>(list.size());
  TESMO_TRY_VOID(visit(length, "Length", visitor));
  if (!visitor.is_reading()) {
    // Each item of a record or list type is a region of its own.
    if constexpr ((Described<T> && !MemberVisit<T>) || DescribedVariant<T> || visit_detail::Shape<T>::kind == 1)
      visitor.reserve_regions(list.size());
    ItemName item_name(0);
    // Items of one type are mostly of one shape: once the first is written, room is made for as
    // many regions again for each of the others, so the tree is not moved as it grows.
    const size_t regions_before = visitor.nodes().record_count();
    for (size_t i = 0; i < list.size(); ++i, item_name.next()) {
      visitor.expect_item(i, item_name);
      if (VisitResult written = visit(list[i], item_name, visitor); written.is_err()) [[unlikely]] {
        visitor.forget_expected_item();
        return written;
      }
      if (i == 0 && list.size() > 1) {
        const size_t made = visitor.nodes().record_count() - regions_before;
        if (made > 0) visitor.reserve_region_records(made * (list.size() - 1));
      }
    }
    visitor.forget_expected_item();
    return {};
  }
  list.clear();
  list.reserve(std::min<size_t>(length, stored_item_bound(visitor)));
  ItemName item_name(0);
  for (uint32_t i = 0; i < length; ++i, item_name.next()) {
    if constexpr (std::is_same_v<T, bool>) {
      bool item = false;
      TESMO_TRY_VOID(visit(item, item_name, visitor));
      list.push_back(item);
    } else {
      // Read where it is kept rather than aside and moved in; an item that fails to read is not kept.
      T& item = list.emplace_back();
      visitor.expect_item(i, item_name);
      if (VisitResult read = visit(item, item_name, visitor); read.is_err()) [[unlikely]] {
        visitor.forget_expected_item();
        list.pop_back();
        return read;
      }
    }
  }
  visitor.forget_expected_item();
  return {};
}

template <class T, size_t N>
VisitResult visit(std::array<T, N>& array, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t length = static_cast<uint32_t>(N);
  TESMO_TRY_VOID(visit(length, "Length", visitor));
  if (visitor.is_reading() && length > N)
    return Err{VisitError::user("Not enough space in static array, got " + std::to_string(length) +
                                ", needed " + std::to_string(N) + "!")};
  for (uint32_t i = 0; i < length; ++i) {
    auto item = TESMO_TRY(visitor.enter_region(ItemName(i)));
    TESMO_TRY_VOID(visit(array[i], "ItemData", visitor));
  }
  return {};
}

template <class T>
VisitResult visit(std::optional<T>& value, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint8_t is_some = value.has_value() ? 1 : 0;
  TESMO_TRY_VOID(visit(is_some, "IsSome", visitor));
  if (!visitor.is_reading()) {
    if (value) return visit(*value, "Data", visitor);
    return {};
  }
  if (is_some == 0) {
    value.reset();
    return {};
  }
  T inner{};
  TESMO_TRY_VOID(visit(inner, "Data", visitor));
  value = std::move(inner);
  return {};
}

namespace visit_detail {
// One entry of a map, in its region "Item<index>": "Key" and "Value" (core/visitor/visit.cpp).
VisitResult visit_map_entry(Visitor& visitor, size_t index, ErasedMemberVisit visit_key, void* key,
                            ErasedMemberVisit visit_value, void* value);

template <class Map>
VisitResult visit_map(Map& map, std::string_view name, Visitor& visitor) {
  using Key = typename Map::key_type;
  using Value = typename Map::mapped_type;
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t count = static_cast<uint32_t>(map.size());
  TESMO_TRY_VOID(visit(count, "Count", visitor));
  if (!visitor.is_reading()) {
    size_t i = 0;
    for (auto& [key, value] : map) {
      Key key_copy = key;  // keys are const in the map; written from a copy
      TESMO_TRY_VOID(visit_map_entry(visitor, i++, &erased_member_visit<Key>, &key_copy,
                                     &erased_member_visit<Value>, &value));
    }
    return {};
  }
  map.clear();
  for (uint32_t i = 0; i < count; ++i) {
    Key key{};
    Value value{};
    TESMO_TRY_VOID(visit_map_entry(visitor, i, &erased_member_visit<Key>, &key, &erased_member_visit<Value>,
                                   &value));
    map.insert_or_assign(std::move(key), std::move(value));
  }
  return {};
}
}  // namespace visit_detail

template <class K, class V, class C, class A>
VisitResult visit(std::map<K, V, C, A>& map, std::string_view name, Visitor& visitor) {
  return visit_detail::visit_map(map, name, visitor);
}
template <class K, class V, class H, class E, class A>
VisitResult visit(std::unordered_map<K, V, H, E, A>& map, std::string_view name, Visitor& visitor) {
  return visit_detail::visit_map(map, name, visitor);
}

namespace visit_detail {
// A variant's fields stand in the enumeration's own region, beside "Id".
template <class Alt>
VisitResult visit_alternative(Alt& alternative, Visitor& visitor) {
  if constexpr (std::is_same_v<Alt, std::monostate>) {
    return {};
  } else if constexpr (Described<Alt>) {
    return visit_fields(alternative, visitor);
  } else {
    return visit(alternative, "0", visitor);
  }
}

template <class V, size_t... I>
void emplace_default(V& value, size_t index, std::index_sequence<I...>) {
  ((index == I ? (void)value.template emplace<I>() : (void)0), ...);
}
}  // namespace visit_detail

template <DescribedVariant V>
VisitResult visit(V& value, std::string_view name, Visitor& visitor) {
  static_assert(visit_detail::visitable<V, false>(), "an alternative of this variant has no visit");
  return DescribedVisit<V>::run(value, name, visitor);
}

// The generic visit of a described record or enumeration with data, built once where
// TESMO_REFLECT (or TESMO_DESCRIBED_VISIT) names the type; every description declares it extern.
template <class T>
VisitResult DescribedVisit<T>::run(T& value, std::string_view name, Visitor& visitor) {
  if constexpr (!(Described<T> || DescribedVariant<T>) || MemberVisit<T>) {
    return Err{VisitError::user("no generic visit for this type")};  // never called
  } else if constexpr (!visit_detail::visitable<T, false>()) {
    // Never called: such types have a visit of their own, or none.
    return Err{VisitError::user("no generic visit for this type")};
  } else if constexpr (DescribedVariant<T>) {
    auto region = TESMO_TRY(visitor.enter_region(name));
    uint32_t id = static_cast<uint32_t>(value.index());
    TESMO_TRY_VOID(tesmo::visit(id, "Id", visitor));
    if (visitor.is_reading()) {
      if (id >= std::variant_size_v<T>) return Err{unknown_id_error(VariantMeta<T>::type_path, id)};
      // Every read starts from the variant's default fields, also when it already held that variant.
      visit_detail::emplace_default(value, id, std::make_index_sequence<std::variant_size_v<T>>{});
    }
    return std::visit(
        [&](auto& alternative) { return visit_detail::visit_alternative(alternative, visitor); }, value);
  } else {
    auto region = TESMO_TRY(visitor.enter_region(name));
    return visit_detail::visit_fields_here(value, visitor);
  }
}

template <class T>
VisitResult DescribedVisit<T>::fields(T& value, Visitor& visitor) {
  if constexpr (!Described<T>) {
    return Err{VisitError::user("no generic visit for this type")};  // never called
  } else if constexpr (!visit_detail::fields_visitable<T, false>()) {
    return Err{VisitError::user("no generic visit for this type")};  // never called
  } else {
    return visit_detail::visit_fields_here(value, visitor);
  }
}

template <DescribedEnum E>
VisitResult visit(E& value, std::string_view name, Visitor& visitor) {
  const auto& entries = EnumMeta<E>::entries;
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t id = 0;
  if (!visitor.is_reading()) {
    while (id < entries.size() && entries[id].value != value) ++id;
  }
  TESMO_TRY_VOID(visit(id, "Id", visitor));
  if (visitor.is_reading()) {
    if (id >= entries.size()) return Err{unknown_id_error(EnumMeta<E>::type_path, id)};
    value = entries[id].value;
  }
  return {};
}

template <class T>
VisitResult visit(Handle<T>& handle, std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  TESMO_TRY_VOID(visit(handle.index, "Index", visitor));
  return visit(handle.generation, "Generation", visitor);
}

template <class T, class P>
VisitResult visit(Pool<T, P>& pool, std::string_view name, Visitor& visitor) {
  using Record = typename Pool<T, P>::Record;
  auto region = TESMO_TRY(visitor.enter_region(name));
  if (!visitor.is_reading()) {
    {
      auto records = TESMO_TRY(visitor.enter_region("Records"));
      uint32_t length = pool.record_count();
      TESMO_TRY_VOID(visit(length, "Length", visitor));
      // Writing only reads the objects; the visit interface takes them mutable.
      auto& all = const_cast<std::vector<Record>&>(pool.records());
      bool estimated = false;
      ItemName item_name(0);
      for (size_t i = 0; i < all.size(); ++i, item_name.next()) {
        const size_t regions_before = visitor.nodes().record_count();
        {
          auto item = TESMO_TRY(visitor.enter_region(item_name));
          TESMO_TRY_VOID(visit(all[i].generation, "Generation", visitor));
          auto payload = TESMO_TRY(visitor.enter_region("Payload"));
          uint8_t is_some = all[i].payload.is_some() ? 1 : 0;
          TESMO_TRY_VOID(visit(is_some, "IsSome", visitor));
          if (is_some) TESMO_TRY_VOID(visit(*all[i].payload.get(), "Data", visitor));
        }
        // The objects of one pool are mostly of one shape: once the first is written, the tree
        // makes room for as many regions again for each of the others, so that it does not move
        // (and take fresh memory) again and again as it grows.
        if (!estimated && all[i].payload.is_some()) {
          estimated = true;
          visitor.reserve_region_records((visitor.nodes().record_count() - regions_before) * (all.size() - i - 1));
        }
      }
    }
    std::vector<uint32_t> free_stack = pool.free_stack();
    return visit(free_stack, "FreeStack", visitor);
  }
  std::vector<Record> records;
  std::vector<uint32_t> free_stack;
  VisitResult result = [&]() -> VisitResult {
    auto records_region = TESMO_TRY(visitor.enter_region("Records"));
    uint32_t length = 0;
    TESMO_TRY_VOID(visit(length, "Length", visitor));
    records.reserve(std::min<size_t>(length, stored_item_bound(visitor)));
    ItemName item_name(0);
    for (uint32_t i = 0; i < length; ++i, item_name.next()) {
      auto item = TESMO_TRY(visitor.enter_region(item_name));
      Record record;
      TESMO_TRY_VOID(visit(record.generation, "Generation", visitor));
      auto payload = TESMO_TRY(visitor.enter_region("Payload"));
      uint8_t is_some = 0;
      TESMO_TRY_VOID(visit(is_some, "IsSome", visitor));
      if (is_some) {
        T object{};
        TESMO_TRY_VOID(visit(object, "Data", visitor));
        record.payload = P(std::move(object));
      }
      records.push_back(std::move(record));
    }
    return {};
  }();
  if (result.is_ok()) result = visit(free_stack, "FreeStack", visitor);
  if (result.is_ok()) {
    std::vector<bool> occupied(records.size());
    for (size_t i = 0; i < records.size(); ++i) occupied[i] = records[i].payload.is_some();
    result = check_free_stack(free_stack, occupied);
  }
  // The records read so far stay in the pool, even after a failure; a free stack is taken only
  // once it is known to be sound, so a later spawn cannot land on a live or missing record.
  if (result.is_err()) free_stack.clear();
  pool = Pool<T, P>::from_raw(std::move(records), std::move(free_stack));
  return result;
}

}  // namespace tesmo
