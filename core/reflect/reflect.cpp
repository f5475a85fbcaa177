/*
 * Keeps the process-wide registry of type tables, found by type id or by path, and a second
 * registry of visit functions by type id. A table enters the registry in its constructor and
 * leaves it when destroyed, when a table from another loaded object takes its type over, or when
 * the library that made it is unloaded. The rest is what tables and boxes share: default answers
 * for views a type lacks, setting a field by name, handing over box storage, and display and debug
 * text.
 */
#include "core/reflect/reflect.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fatal.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/visit_hook.hpp"
#include "core/visitor/error.hpp"

// Declared as the compiler declares it itself (C++ linkage; a global variable's name is not
// mangled), so a unit where the compiler already did is not in conflict.
extern void* __dso_handle __attribute__((__visibility__("hidden")));

namespace tesmo {

namespace {

// The mutex guards all three maps, which change together. The keys of by_path are views, so the
// path text given to a table must outlive its entry.
struct Registry {
  std::mutex mutex;
  std::unordered_map<TypeId, const TypeInfo*> by_id;
  std::unordered_map<std::string_view, const TypeInfo*> by_path;
  // The loaded object whose code made each table.
  std::unordered_map<const TypeInfo*, const void*> origin;
};

Registry& registry() {
  // Built on first use, so tables constructed during static initialisation can register whatever
  // the order of the units.
  static Registry r;
  return r;
}

}  // namespace

namespace {

// The loaded object (the program or a shared library) an address lies in; null when unknown.
const void* loaded_object_of(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// The object whose code makes the table now being constructed on this thread, when known.
thread_local void* making_object = nullptr;

// A table of the same type from another loaded object is a newer version of a reloaded
// library: it takes the type over. Within one object, two tables of one path or id are a fault.
bool replaces(const Registry& r, const TypeInfo* earlier, const void* later_origin) {
  // An earlier table of unknown origin is never replaced, so a second registration of its path or
  // id ends in the fatal error.
  auto it = r.origin.find(earlier);
  const void* a = it == r.origin.end() ? nullptr : it->second;
  return a != nullptr && a != later_origin;
}

}  // namespace

TypeInfo::TypeInfo(TypeId id, std::string_view path, std::string_view assembly,
                   std::string_view doc)
    : id_(id), path_(path), assembly_(assembly), doc_(doc) {
  // The mark is cleared as it is read, so it counts for one table only. The handle is an address
  // inside its object, which the lookup turns into the base address that origins are compared by.
  const void* origin = loaded_object_of(std::exchange(making_object, nullptr));
  // Without a mark, the code that called this constructor tells which object the table belongs to.
  if (!origin) origin = loaded_object_of(__builtin_return_address(0));
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Replaced tables are remembered and their origins erased only after both checks. One old table
  // often holds both the path and the id; erasing its origin after the first check would make the
  // second see an unknown origin and fail.
  const TypeInfo* same_path = nullptr;
  const TypeInfo* same_id = nullptr;
  if (auto it = r.by_path.find(path); it != r.by_path.end()) {
    if (!replaces(r, it->second, origin)) fatal("reflected type path registered twice: " + std::string(path));
    same_path = it->second;
    r.by_path.erase(it);
  }
  if (auto it = r.by_id.find(id); it != r.by_id.end()) {
    if (!replaces(r, it->second, origin))
      fatal("reflected type paths share one type id: " + std::string(path) + " and " +
            std::string(it->second->path()));
    same_id = it->second;
    r.by_id.erase(it);
  }
  // The replaced tables stay (they are never destroyed) but are no longer the type's.
  r.origin.erase(same_path);
  // When nothing was replaced the key is null, which is never stored, so the erase does nothing.
  r.origin.erase(same_id);
  r.by_id.emplace(id, this);
  r.by_path.emplace(path, this);
  r.origin[this] = origin;
}

TypeInfo::~TypeInfo() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // An entry is removed only if it still names this table; after a takeover it belongs to the
  // successor and must stay.
  if (auto it = r.by_id.find(id_); it != r.by_id.end() && it->second == this) r.by_id.erase(it);
  if (auto it = r.by_path.find(path_); it != r.by_path.end() && it->second == this) r.by_path.erase(it);
  r.origin.erase(this);
}

namespace {
// Declared ahead because the unload handler below needs it before the visit registry is defined.
void forget_visit(TypeId id);
}  // namespace

namespace detail {

// The C++ ABI's hook: f(arg) runs when the object owning dso_handle is unloaded, or at exit if it
// never is.
extern "C" int __cxa_atexit(void (*f)(void*), void* arg, void* dso_handle);

// Must be called on the thread that constructs the table, just before it does, since the mark is
// thread-local and the next table constructed there consumes it.
void making_table_in(void* dso_handle) { making_object = dso_handle; }

const TypeInfo& leave_with_object(const TypeInfo& table, void* dso_handle) {
  // The program's own tables stay to the end: a static destructor may still ask for one.
  if (dso_handle == &__dso_handle) return table;
  __cxa_atexit(
      [](void* p) {
        const auto* info = static_cast<const TypeInfo*>(p);
        Registry& r = registry();
        // Stays false when a newer table has taken the type over; the visit registered under that
        // id is then left alone.
        bool registered = false;
        {
          // The lock ends with this block, so the registry's mutex is released before forget_visit
          // takes the other one and the two are never held together.
          std::lock_guard lock(r.mutex);
          if (auto it = r.by_id.find(info->type_id()); it != r.by_id.end() && it->second == info) {
            r.by_id.erase(it);
            registered = true;
          }
          if (auto it = r.by_path.find(info->path()); it != r.by_path.end() && it->second == info)
            r.by_path.erase(it);
          r.origin.erase(info);
          // The table stays, as every table does (see ~TypeInfo), with an owner: the library
          // whose static held it is gone. Never destroyed, so also not before the last static.
          static std::vector<const TypeInfo*>& retired = *new std::vector<const TypeInfo*>();
          // The list has no mutex of its own; it is changed only here, under the registry's lock.
          retired.push_back(info);
        }
        if (registered) forget_visit(info->type_id());
      },
      const_cast<TypeInfo*>(&table), dso_handle);
  return table;
}

}  // namespace detail

namespace {
struct VisitRegistry {
  std::mutex mutex;
  std::unordered_map<TypeId, ErasedVisit> by_id;
};
VisitRegistry& visit_registry() {
  static VisitRegistry r;
  return r;
}
}  // namespace

namespace {
void forget_visit(TypeId id) {
  VisitRegistry& r = visit_registry();
  std::lock_guard lock(r.mutex);
  r.by_id.erase(id);
}
}  // namespace

void register_visit(TypeId id, ErasedVisit visit) {
  VisitRegistry& r = visit_registry();
  std::lock_guard lock(r.mutex);
  // A later registration for the same id replaces the earlier one.
  r.by_id[id] = visit;
}

ErasedVisit find_visit(TypeId id) {
  VisitRegistry& r = visit_registry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_id.find(id);
  return it == r.by_id.end() ? nullptr : it->second;
}

const TypeInfo* find_type(TypeId id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_id.find(id);
  return it == r.by_id.end() ? nullptr : it->second;
}

// The tables are copied out under the lock and f runs after its release, so f may itself look up
// or register types without deadlock. Types registered meanwhile are not reported in this pass.
void for_each_registered_type(FunctionRef<void(const TypeInfo&)> f) {
  std::vector<const TypeInfo*> all;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [id, info] : r.by_id) all.push_back(info);
  }
  // Hash map order is arbitrary; sorting by path gives callers a repeatable order.
  std::sort(all.begin(), all.end(),
            [](const TypeInfo* a, const TypeInfo* b) { return a->path() < b->path(); });
  for (const TypeInfo* info : all) f(*info);
}

AnyBox::~AnyBox() {
  if (ptr_) info_->drop(ptr_);
}
TypeId AnyBox::type_id() const { return info_->type_id(); }

void ReflectBox::reset() {
  // The pointer is cleared before drop runs, so a second reset finds nothing to destroy.
  if (ptr_) info_->drop(std::exchange(ptr_, nullptr));
}
TypeId ReflectBox::type_id() const { return info_->type_id(); }

TypeId ReflectCRef::type_id() const { return info->type_id(); }
std::string_view ReflectCRef::type_name() const { return info->type_name(); }
TypeId ReflectRef::type_id() const { return info->type_id(); }
std::string_view ReflectRef::type_name() const { return info->type_name(); }
TypeId FieldEntry::type_id() const { return casts->type_id(); }
// A field entry names its type by the table's path, whereas ReflectCRef and ReflectRef ask for
// type_name.
std::string_view FieldEntry::type_name() const { return casts->path(); }
TypeId FieldEntryMut::type_id() const { return casts->type_id(); }
std::string_view FieldEntryMut::type_name() const { return casts->path(); }

// Ownership moves from the box to the AnyBox, which will drop the object through this table; call
// it on the box's own table.
AnyBox TypeInfo::into_any(ReflectBox&& box) const { return AnyBox(box.release(), this); }
void TypeInfo::as_any(const void* self, FunctionRef<void(AnyRef)> f) const {
  f(AnyRef{self, id_});
}
void TypeInfo::as_any_mut(void* self, FunctionRef<void(AnyMut)> f) const { f(AnyMut{self, id_}); }
void TypeInfo::as_reflect(const void* self, FunctionRef<void(ReflectCRef)> f) const {
  f(ReflectCRef{self, this});
}
void TypeInfo::as_reflect_mut(void* self, FunctionRef<void(ReflectRef)> f) const {
  f(ReflectRef{self, this});
}
// The defaults from here on describe a value with no fields and no views. Each still calls f once,
// with an empty answer, because callers such as the path resolver and the walks learn from that
// call that a view is absent.
void TypeInfo::fields(const void*, FunctionRef<void(std::span<const FieldEntry>)> f) const {
  f({});
}
void TypeInfo::fields_mut(void*, FunctionRef<void(std::span<const FieldEntryMut>)> f) const {
  f({});
}
void TypeInfo::field(const void*, std::string_view,
                     FunctionRef<void(std::optional<ReflectCRef>)> f) const {
  f(std::nullopt);
}
void TypeInfo::field_mut(void*, std::string_view,
                         FunctionRef<void(std::optional<ReflectRef>)> f) const {
  f(std::nullopt);
}

void TypeInfo::set_field(void* self, std::string_view name, ReflectBox value,
                         FunctionRef<void(SetFieldResult)> f) const {
  // The box waits in an optional so that the callback can take it out and a second call can be
  // noticed.
  std::optional<ReflectBox> slot(std::move(value));
  field_mut(self, name, [&](std::optional<ReflectRef> located) {
    reflect_set_field_located(located, name, slot, f);
  });
  // A field_mut that never called back leaves the box in the slot; it dies here.
}

// Does the work of set_field once the field has been looked up. The slot must hold the new value
// on entry and is empty afterwards; every failure gives the caller something back through the
// error, and for an unknown field that is the box itself.
void reflect_set_field_located(std::optional<ReflectRef> field, std::string_view name,
                               std::optional<ReflectBox>& slot,
                               FunctionRef<void(SetFieldResult)> result) {
  if (!slot) fatal("field_mut called its callback twice during set_field");
  ReflectBox value = std::move(*slot);
  // Moving from an optional leaves it engaged, so it must be emptied explicitly for the check
  // above to catch a second call.
  slot.reset();
  if (!field) {
    result(Err{FieldSetError{FieldNotFound{std::string(name), std::move(value)}}});
    return;
  }
  SetResult set = field->info->set(field->ptr, std::move(value));
  if (set.is_ok()) {
    result(std::move(set).value());
  } else {
    // The error names the type the field has and carries what set returned on refusing the value.
    result(Err{FieldSetError{FieldTypeMismatch{field->info->type_name(), std::move(set).error()}}});
  }
}

void TypeInfo::as_array(const void*, FunctionRef<void(const ArrayAccess*)> f) const { f(nullptr); }
void TypeInfo::as_array_mut(void*, FunctionRef<void(ArrayAccess*)> f) const { f(nullptr); }
void TypeInfo::as_list(const void*, FunctionRef<void(const ListAccess*)> f) const { f(nullptr); }
void TypeInfo::as_list_mut(void*, FunctionRef<void(ListAccess*)> f) const { f(nullptr); }
void TypeInfo::as_inheritable_variable(const void*,
                                       FunctionRef<void(const VariableAccess*)> f) const {
  f(nullptr);
}
void TypeInfo::as_inheritable_variable_mut(void*, FunctionRef<void(VariableAccess*)> f) const {
  f(nullptr);
}
void TypeInfo::as_hash_map(const void*, FunctionRef<void(const HashMapAccess*)> f) const {
  f(nullptr);
}
void TypeInfo::as_hash_map_mut(void*, FunctionRef<void(HashMapAccess*)> f) const { f(nullptr); }
void TypeInfo::as_handle(const void*, FunctionRef<void(const HandleAccess*)> f) const {
  f(nullptr);
}
void TypeInfo::as_handle_mut(void*, FunctionRef<void(HandleAccess*)> f) const { f(nullptr); }

namespace detail {
[[noreturn]] void list_insert_past_end(size_t index, size_t length) {
  fatal("list insertion index (is " + std::to_string(index) + ") should be <= len (is " +
        std::to_string(length) + ")");
}
void any_box_mismatch(std::string_view type_name) {
  fatal("the any-typed box of " + std::string(type_name) + " reports another type id");
}
// Takes the raw object out of a box if it has the given type id; the caller then owns it. On a
// mismatch the result is null and the box keeps its object.
void* take_box_storage(ReflectBox& box, TypeId id) {
  if (box.type_id() != id) return nullptr;
  // Read before the move, because the error message below still needs the table after the box has
  // been given away.
  const TypeInfo* info = box.info();
  AnyBox any = info->into_any(std::move(box));
  // Checked again on the converted box, since the pointer returned carries no type of its own.
  if (any.type_id() != id) any_box_mismatch(info->type_name());
  return any.release();
}
}  // namespace detail

// Turns an identifier into spaced, capitalised words: "fooBar2_baz" becomes "Foo Bar 2 Baz". A run
// of capitals is not split, so "HTTPServer" becomes "Httpserver".
std::string display_name_of(std::string_view name) {
  // Everything up to and including the first "@" is dropped: "a@size" gives "Size".
  if (size_t at = name.find('@'); at != std::string_view::npos) name.remove_prefix(at + 1);
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto is_letter = [&](char c) { return is_lower(c) || is_upper(c); };
  std::string out;
  bool word_start = true;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '_') {
      // Underscores only mark that a word begins next, so leading, trailing or repeated ones add
      // no extra spaces.
      word_start = true;
      continue;
    }
    if (i > 0 && !word_start) {
      char p = name[i - 1];
      // A word also begins between a letter and a digit, in either order, and where a capital
      // follows a small letter.
      if ((is_letter(p) && is_digit(c)) || (is_digit(p) && is_letter(c)) ||
          (is_lower(p) && is_upper(c)))
        word_start = true;
    }
    if (word_start) {
      if (!out.empty()) out += ' ';
      // The cast matters because toupper is undefined for negative values, which a plain char can
      // hold for bytes above 127.
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      word_start = false;
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

std::string debug_text(ReflectCRef value, bool alternate) {
  DebugOptions options;
  options.alternate = alternate;
  return render_debug([&](DebugFormatter& f) { value.info->format_debug(value.ptr, f); }, options);
}

}  // namespace tesmo
