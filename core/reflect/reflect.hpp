// Run-time reflection: the interface through which code that does not know a value's type lists
// its fields, reaches them by name, replaces them, copies the value and views it as an array,
// list, map, inheritable variable or handle.
//
// A value is reached as {pointer, const TypeInfo*}: ReflectRef (mutable), ReflectCRef (shared)
// or ReflectBox (owned). TypeInfo is one static table per type, generated from the type's
// description (core/reflect/describe.hpp) by core/reflect/reflect_impl.hpp, which only the .cpp
// files that instantiate tables include. This header stays light.
//
// References are handed to callbacks only; they are valid while the callback runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/function_ref.hpp"
#include "core/pool/handle.hpp"
#include "core/reflect/type_path.hpp"
#include "core/result.hpp"
#include "core/type_id.hpp"

namespace tesmo {

class TypeInfo;
class ReflectBox;
class DebugFormatter;
class ArrayAccess;
class ListAccess;
class HashMapAccess;
class VariableAccess;
class HandleAccess;

// The table of type T; defined by core/reflect/reflect_impl.hpp and instantiated in the .cpp of
// each described type with TESMO_REFLECT(T).
template <class T>
const TypeInfo& reflect_info();

// Any-typed references: of these only the type id can be asked, then they can be cast to a T.
struct AnyRef {
  const void* ptr;
  TypeId id;
  template <class T>
  const T* cast() const {
    return id == type_id_of<T>() ? static_cast<const T*>(ptr) : nullptr;
  }
};
struct AnyMut {
  void* ptr;
  TypeId id;
  template <class T>
  T* cast() const {
    return id == type_id_of<T>() ? static_cast<T*>(ptr) : nullptr;
  }
};

// An owned value of a type known by id only (what into_any makes of a ReflectBox).
class AnyBox {
 public:
  AnyBox(void* ptr, const TypeInfo* info) : ptr_(ptr), info_(info) {}
  AnyBox(AnyBox&& other) noexcept
      : ptr_(std::exchange(other.ptr_, nullptr)), info_(other.info_) {}
  AnyBox& operator=(AnyBox&&) = delete;
  ~AnyBox();
  TypeId type_id() const;
  void* release() { return std::exchange(ptr_, nullptr); }
  const TypeInfo* info() const { return info_; }

 private:
  void* ptr_;
  const TypeInfo* info_;
};

struct ReflectCRef {
  const void* ptr;
  const TypeInfo* info;

  TypeId type_id() const;
  std::string_view type_name() const;
  template <class T>
  const T* cast() const;  // the value itself as T, by its own type id
};

struct ReflectRef {
  void* ptr;
  const TypeInfo* info;

  operator ReflectCRef() const { return {ptr, info}; }
  TypeId type_id() const;
  std::string_view type_name() const;
  template <class T>
  T* cast() const;
};

template <class T>
ReflectRef reflect_ref(T& value) {
  return {&value, &reflect_info<T>()};
}
template <class T>
ReflectCRef reflect_ref(const T& value) {
  return {&value, &reflect_info<T>()};
}

// An owned, type-erased value. Empty only after being moved from.
class ReflectBox {
 public:
  ReflectBox(void* ptr, const TypeInfo* info) : ptr_(ptr), info_(info) {}
  template <class T>
  static ReflectBox make(T value) {
    return ReflectBox(new T(std::move(value)), &reflect_info<T>());
  }
  ReflectBox(ReflectBox&& other) noexcept
      : ptr_(std::exchange(other.ptr_, nullptr)), info_(other.info_) {}
  ReflectBox& operator=(ReflectBox&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
      info_ = other.info_;
    }
    return *this;
  }
  ReflectBox(const ReflectBox&) = delete;
  ~ReflectBox() { reset(); }

  ReflectRef get() { return {ptr_, info_}; }
  ReflectCRef get() const { return {ptr_, info_}; }
  const void* ptr() const { return ptr_; }
  const TypeInfo* info() const { return info_; }
  TypeId type_id() const;
  // Hands the storage over; the caller destroys it through info()->drop.
  void* release() { return std::exchange(ptr_, nullptr); }

 private:
  void reset();
  void* ptr_;
  const TypeInfo* info_;
};

// The static description of one reflected field.
struct FieldDescriptor {
  std::string_view name;
  std::string_view display_name;
  std::string_view reserved_text;  // empty for every field
  std::string_view description;
  std::optional<double> min_value, max_value, step;
  std::optional<size_t> precision;
  bool read_only = false;
  bool fixed_size_collection = false;
  bool display_overridden = false;  // the description gave display_name instead of the rule
};

// One field of a value: its descriptor, its address and the table of its declared type (the
// field's ReflectCasts: a wrapper's own table, whose path() is the wrapper's path).
struct FieldEntry {
  const FieldDescriptor* descriptor;
  const void* value;
  const TypeInfo* casts;

  ReflectCRef reflect() const { return {value, casts}; }
  TypeId type_id() const;
  std::string_view type_name() const;  // the declared type's own path
};
struct FieldEntryMut {
  const FieldDescriptor* descriptor;
  void* value;
  const TypeInfo* casts;

  ReflectRef reflect() const { return {value, casts}; }
  TypeId type_id() const;
  std::string_view type_name() const;
};

struct FieldNotFound {
  std::string name;  // an owned copy of the requested name
  ReflectBox value;  // given back
};
struct FieldTypeMismatch {
  std::string_view type_name;  // the refusing field's type name
  ReflectBox value;            // given back
};
using FieldSetError = std::variant<FieldNotFound, FieldTypeMismatch>;
// Success carries the field's previous value.
using SetFieldResult = Result<ReflectBox, FieldSetError>;
// Success carries the previous value; failure gives the offered box back untouched.
using SetResult = Result<ReflectBox, ReflectBox>;

// The display-name rule: the part after the first "@", split into words at "_", between a
// letter and a digit (either order) and before an upper-case letter that follows a lower-case
// one; each word capitalised; joined by single blanks. "physics2d" -> "Physics 2 D".
std::string display_name_of(std::string_view field_name);

// The per-type table. Every operation takes the value's address; the generated tables override
// what their shape needs, the defaults are those of a type without fields or views.
class TypeInfo {
 public:
  TypeInfo(TypeId id, std::string_view path, std::string_view assembly, std::string_view doc);
  TypeInfo(const TypeInfo&) = delete;

  TypeId type_id() const { return id_; }
  // The type's own path, the text its id is hashed from (the ReflectCasts type_name).
  std::string_view path() const { return path_; }

  virtual std::string_view type_name() const { return path_; }
  virtual std::string_view doc() const { return doc_; }
  virtual std::string_view assembly_name() const { return assembly_; }
  virtual std::span<const TypeId> derived_types() const { return {}; }

  virtual void format_debug(const void* self, DebugFormatter& f) const = 0;
  virtual std::optional<ReflectBox> clone_boxed(const void* self) const = 0;
  // A default-constructed value, when the type has one (used by the registry sweep and tools).
  virtual std::optional<ReflectBox> new_default() const = 0;
  virtual void drop(void* self) const = 0;
  virtual SetResult set(void* self, ReflectBox value) const = 0;

  virtual AnyBox into_any(ReflectBox&& box) const;
  virtual void as_any(const void* self, FunctionRef<void(AnyRef)> f) const;
  virtual void as_any_mut(void* self, FunctionRef<void(AnyMut)> f) const;
  virtual void as_reflect(const void* self, FunctionRef<void(ReflectCRef)> f) const;
  virtual void as_reflect_mut(void* self, FunctionRef<void(ReflectRef)> f) const;

  virtual void fields(const void* self, FunctionRef<void(std::span<const FieldEntry>)> f) const;
  virtual void fields_mut(void* self, FunctionRef<void(std::span<const FieldEntryMut>)> f) const;
  virtual void field(const void* self, std::string_view name,
                     FunctionRef<void(std::optional<ReflectCRef>)> f) const;
  virtual void field_mut(void* self, std::string_view name,
                         FunctionRef<void(std::optional<ReflectRef>)> f) const;
  // Default: finds the field with field_mut and sets it (reflect_set_field_located).
  virtual void set_field(void* self, std::string_view name, ReflectBox value,
                         FunctionRef<void(SetFieldResult)> f) const;

  virtual void as_array(const void* self, FunctionRef<void(const ArrayAccess*)> f) const;
  virtual void as_array_mut(void* self, FunctionRef<void(ArrayAccess*)> f) const;
  virtual void as_list(const void* self, FunctionRef<void(const ListAccess*)> f) const;
  virtual void as_list_mut(void* self, FunctionRef<void(ListAccess*)> f) const;
  virtual void as_inheritable_variable(const void* self,
                                       FunctionRef<void(const VariableAccess*)> f) const;
  virtual void as_inheritable_variable_mut(void* self, FunctionRef<void(VariableAccess*)> f) const;
  virtual void as_hash_map(const void* self, FunctionRef<void(const HashMapAccess*)> f) const;
  virtual void as_hash_map_mut(void* self, FunctionRef<void(HashMapAccess*)> f) const;
  virtual void as_handle(const void* self, FunctionRef<void(const HandleAccess*)> f) const;
  virtual void as_handle_mut(void* self, FunctionRef<void(HandleAccess*)> f) const;

 protected:
  // Leaves the registry. Tables are made with new and never deleted (a program's stay to its
  // end, a shared library's leave the registry when it is unloaded), so no table is destroyed
  // through this class: not virtual, and no table class compiles a destructor it never runs.
  ~TypeInfo();

 private:
  TypeId id_;
  std::string_view path_, assembly_, doc_;
};

// The field step of set_field: sets the field that field_mut found (or reports that none was).
void reflect_set_field_located(std::optional<ReflectRef> field, std::string_view name,
                               std::optional<ReflectBox>& slot,
                               FunctionRef<void(SetFieldResult)> result);

// ---- Access interfaces. Each is handed out only to the callback of its as_* operation.

class ArrayAccess {
 public:
  explicit ArrayAccess(ReflectRef self) : self_(self) {}
  ReflectCRef reflect() const { return self_; }
  ReflectRef reflect_mut() { return self_; }
  virtual size_t len() const = 0;
  virtual std::optional<ReflectCRef> item(size_t index) const = 0;
  virtual std::optional<ReflectRef> item_mut(size_t index) = 0;

 protected:
  ~ArrayAccess() = default;
  ReflectRef self_;
};

class ListAccess : public ArrayAccess {
 public:
  using ArrayAccess::ArrayAccess;
  // Only a value of the element type is taken; anything else comes back untouched.
  virtual Result<void, ReflectBox> push(ReflectBox value) = 0;
  virtual std::optional<ReflectBox> pop() = 0;
  virtual std::optional<ReflectBox> remove(size_t index) = 0;
  // An index past the length stops the program with the index and the length.
  virtual Result<void, ReflectBox> insert(size_t index, ReflectBox value) = 0;

 protected:
  ~ListAccess() = default;
};

class HashMapAccess {
 public:
  explicit HashMapAccess(ReflectRef self) : self_(self) {}
  ReflectCRef reflect() const { return self_; }
  ReflectRef reflect_mut() { return self_; }
  // A key or value of another type destroys both boxes and gives none; the map is unchanged.
  virtual std::optional<ReflectBox> insert(ReflectBox key, ReflectBox value) = 0;
  virtual size_t len() const = 0;
  virtual void get(ReflectCRef key, FunctionRef<void(std::optional<ReflectCRef>)> f) const = 0;
  virtual void get_mut(ReflectCRef key, FunctionRef<void(std::optional<ReflectRef>)> f) = 0;
  virtual std::optional<ReflectCRef> value_at(size_t position) const = 0;
  virtual std::optional<ReflectRef> value_at_mut(size_t position) = 0;
  virtual std::optional<std::pair<ReflectCRef, ReflectCRef>> entry_at(size_t position) const = 0;
  virtual std::optional<std::pair<ReflectCRef, ReflectRef>> entry_at_mut(size_t position) = 0;
  virtual void remove(ReflectCRef key, FunctionRef<void(std::optional<ReflectBox>)> f) = 0;

 protected:
  ~HashMapAccess() = default;
  ReflectRef self_;
};

class HandleAccess {
 public:
  explicit HandleAccess(ReflectRef self) : self_(self) {}
  ReflectCRef reflect() const { return self_; }
  ReflectRef reflect_mut() { return self_; }
  virtual TypeId target_type_id() const = 0;
  virtual std::string_view target_type_name() const = 0;
  virtual bool is_set() const = 0;
  virtual uint32_t handle_index() const = 0;
  virtual void set_handle_index(uint32_t index) = 0;
  virtual uint32_t handle_generation() const = 0;
  virtual void set_handle_generation(uint32_t generation) = 0;
  // The same index and generation, without the target type.
  virtual ErasedHandle to_erased() const = 0;

 protected:
  ~HandleAccess() = default;
  ReflectRef self_;
};

// ---- Typed access: the way back from type-erased values to concrete types. Type identity is
// the 128-bit id only; a mismatch gives the box back or hands the callback none.

namespace detail {
// Tables are never destroyed, but a table made by a shared library (a plugin) must leave the
// registry, with its type's visit, when that library is unloaded: `dso_handle` names the
// object whose code made the table.
const TypeInfo& leave_with_object(const TypeInfo& table, void* dso_handle);
// Names that object for the next table this thread constructs (set just before the `new`).
void making_table_in(void* dso_handle);
[[noreturn]] void any_box_mismatch(std::string_view type_name);
// The storage of a box of the type `id`, handed over (the box is left empty): a T made with
// new. Null, and the box untouched, for a box of any other type.
void* take_box_storage(ReflectBox& box, TypeId id);
}  // namespace detail

// The T out of a box of T; any other box comes back untouched.
template <class T>
Result<T, ReflectBox> take(ReflectBox box) {
  T* ptr = static_cast<T*>(detail::take_box_storage(box, type_id_of<T>()));
  if (!ptr) return Err{std::move(box)};
  T value = std::move(*ptr);
  delete ptr;
  return value;
}

// The box as a box of T (same storage, nothing moved); any other box comes back untouched.
template <class T>
Result<std::unique_ptr<T>, ReflectBox> downcast(ReflectBox box) {
  T* ptr = static_cast<T*>(detail::take_box_storage(box, type_id_of<T>()));
  if (!ptr) return Err{std::move(box)};
  return std::unique_ptr<T>(ptr);
}

// Calls f once with the value as T (by what as_any presents), or with nullptr.
template <class T, class F>
void downcast_ref(ReflectCRef value, F&& f) {
  value.info->as_any(value.ptr, [&](AnyRef any) { f(any.cast<T>()); });
}
template <class T, class F>
void downcast_mut(ReflectRef value, F&& f) {
  value.info->as_any_mut(value.ptr, [&](AnyMut any) { f(any.cast<T>()); });
}

template <class T>
const T* ReflectCRef::cast() const {
  return info->type_id() == type_id_of<T>() ? static_cast<const T*>(ptr) : nullptr;
}
template <class T>
T* ReflectRef::cast() const {
  return info->type_id() == type_id_of<T>() ? static_cast<T*>(ptr) : nullptr;
}

// ---- The registry of tables. Every table registers itself when it is built; a second table
// with the same path or the same id (a transcription fault or a hash collision) stops the
// program. Tables instantiated with TESMO_REFLECT are built at start-up.
const TypeInfo* find_type(TypeId id);
void for_each_registered_type(FunctionRef<void(const TypeInfo&)> f);

// ---- Debug text of a reflected value.
std::string debug_text(ReflectCRef value, bool alternate = false);

}  // namespace tesmo
