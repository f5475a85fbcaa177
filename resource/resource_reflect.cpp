/*
 * Lets generic code inspect and change a resource handle at run time without knowing its data
 * type. Access goes down one table at a time: the handle shows its shared block, the block locks
 * and passes each call to its header, the header lists the state, and the state lists the payload,
 * which answers through its own table. Listed entries sit in local arrays, so results are given to
 * a callback instead of being returned. Replacing a state or a waiter list wakes the tasks that
 * waited on the old one. Callbacks on a block run under its header lock, and nested calls on the
 * same thread reuse that lock.
 */
#include "resource/resource_reflect.hpp"

#include <vector>

namespace tesmo {

// A const at namespace scope would normally be local to its .cpp; the extern declaration in the
// included header gives it external linkage, so the inline constructors there can use it.
const std::string_view k_untyped_resource_doc =
    " Untyped resource is a universal way of storing arbitrary resource types. Internally it is "
    "a shared reference to a resource header behind a lock.\n\n # Handle\n\n Cloning a handle "
    "shares the resource; the data is never copied.\n\n # Serialization and Deserialization\n\n "
    "Every handle stores its uuid; embedded resources also store their data, once per file.\n\n "
    "# Default state\n\n A default handle is embedded and holds a load error.";

const std::string_view k_resource_doc =
    " A resource of particular data type. It is a typed wrapper around [`UntypedResource`] which "
    "does type checks at runtime. See [`UntypedResource`] for more info.\n\n ## Default State\n\n "
    "Default state of the resource will be [`ResourceState::Ok`] with `T::default`.";

namespace {
// Keeps the views it is given and does not copy the text, so callers must pass strings that
// outlive the descriptor. Here they are all literals. The description stays empty when none is
// passed.
FieldDescriptor descriptor(std::string_view name, std::string_view display, std::string_view description = {}) {
  FieldDescriptor d;
  d.name = name;
  d.display_name = display;
  d.description = description;
  return d;
}
}  // namespace

// Outside the unnamed namespace because the ResourceInfo template in the header refers to it from
// whichever .cpp instantiates it.
const FieldDescriptor k_untyped_field_descriptor = descriptor("untyped", "Untyped");

namespace {

// The handle's block is shown like a tuple member, so its name is its position. Lookups compare
// against this name, which keeps listing and lookup in agreement.
const FieldDescriptor k_block_field_descriptor = descriptor("0", "0");

// Used twice: by the header's table and by the block's, since the block presents itself as its
// header.
const std::string_view k_header_doc =
    " Header of a resource, it contains a common data about the resource, such as its data type "
    "uuid, its kind, etc.";
const std::string_view k_state_doc =
    " Resource could be in three possible states (a small state machine):\n\n 1. Pending - the "
    "resource is being loaded; tasks that wait for it are woken when it leaves this state.\n 2. "
    "LoadError - loading failed; the path is kept so the resource can be reloaded.\n 3. Ok - the "
    "resource holds its data.\n\n An external resource read from a file starts Unloaded until "
    "the manager starts loading it.\n\n # Why is it so complex?\n\n Loading runs on the task "
    "pool, so a handle is handed out at once and fills in later; every holder sees the same "
    "state.\n\n # Path\n\n A failed resource remembers the path it was loaded from, so a reload "
    "can try again.\n\n # UUID\n\n Every resource has a uuid, which saved references store and "
    "which the registry maps to its file.";
const std::string_view k_kind_doc =
    " Kind of a resource. It defines how the resource manager will treat a resource content on "
    "serialization.";
const std::string_view k_load_error_doc = " Arbitrary loading error, that could be optionally be empty.";

// The order matters: ResourceHeaderInfo pairs these entries with members by index, and its lookups
// use the index found here to pick from the listed entries. Reordering one side alone would give a
// name the wrong member.
const FieldDescriptor k_header_fields[3] = {
    descriptor("uuid", "Uuid", " The unique identifier of this resource."),
    descriptor("kind", "Kind", " Kind of the resource. See [`ResourceKind`] for more info."),
    descriptor("state", "State", " Actual state of the resource. See [`ResourceState`] for more info."),
};

// Names have the form state@member, so fields of different states cannot be confused.
// ResourceStateInfo::entries refers to them by index: 0 for Pending, 1 and 2 for LoadError, 3 for
// Ok.
const FieldDescriptor k_state_fields[4] = {
    descriptor("Pending@wakers", "Wakers", " List of wakers to wake future when resource is fully loaded."),
    descriptor("LoadError@path", "Path",
               " A resource path, it is stored only to be able to reload the resources that failed "
               "to load previously."),
    descriptor("LoadError@error", "Error", " An error. This wrapped in Option only to be Default_ed."),
    descriptor("Ok@data", "Data", " Actual data of the resource."),
};

// Finds by exact name among the entries a fields operation hands out.
template <class Entry, class Ref>
std::optional<Ref> find_entry(std::span<const Entry> entries, std::string_view name) {
  // Calls reflect() only on the match. The reference it returns points at the member itself and
  // not at the entry, so it stays usable after the entry array is gone.
  for (const Entry& e : entries)
    if (e.descriptor->name == name) return e.reflect();
  return std::nullopt;
}

}  // namespace

// ---- The handle: its block as the field "0".

void UntypedResourceInfo::fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const {
  // The entry lives on this stack frame, so the span is valid only until the callback returns. No
  // lock is taken here: only the address of the shared pointer is handed out, and the block's own
  // table locks once it is used.
  FieldEntry entry{&k_block_field_descriptor, block(p), &reflect_info<std::shared_ptr<ResourceBlock>>()};
  f(std::span<const FieldEntry>(&entry, 1));
}
void UntypedResourceInfo::fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const {
  FieldEntryMut entry{&k_block_field_descriptor, block(p), &reflect_info<std::shared_ptr<ResourceBlock>>()};
  f(std::span<const FieldEntryMut>(&entry, 1));
}
void UntypedResourceInfo::field(const void* p, std::string_view name,
                                FunctionRef<void(std::optional<ReflectCRef>)> f) const {
  // An unknown name still calls the callback, with nothing in it, so a caller that collects its
  // answer there gets one either way.
  if (name != k_block_field_descriptor.name) return f(std::nullopt);
  f(ReflectCRef{block(p), &reflect_info<std::shared_ptr<ResourceBlock>>()});
}
void UntypedResourceInfo::field_mut(void* p, std::string_view name,
                                    FunctionRef<void(std::optional<ReflectRef>)> f) const {
  if (name != k_block_field_descriptor.name) return f(std::nullopt);
  f(ReflectRef{block(p), &reflect_info<std::shared_ptr<ResourceBlock>>()});
}

void debug_form(DebugFormatter& f, const UntypedResource& resource) {
  f.write("UntypedResource(");
  f.write(resource.display_text());
  f.write(")");
}

// ---- The header and its parts.

// The block prints its header, or "locked" when the lock is taken (also by this thread).
void debug_form(DebugFormatter& f, const std::shared_ptr<ResourceBlock>& block) {
  // This bypasses ReflectionLock and its list of held blocks. Printing a block from inside a
  // reflection callback on that same block therefore gives "locked", although this thread is the
  // holder.
  std::optional<HeaderGuard> h = HeaderGuard::try_lock(*block);
  if (!h) return f.write("locked");
  // The first star opens the optional, the second gives the header behind the guard. The guard
  // stays alive until the whole header is printed, so the text shows one consistent state.
  debug_form(f, **h);
}

// A null payload is printed as None inside the wrapper's tuple form, so the pointer is tested
// before its debug text is asked for.
void debug_form(DebugFormatter& f, const std::unique_ptr<ResourceData>& data) {
  DebugTuple(f, "ResourceDataWrapper")
      .value([&](DebugFormatter& g) { g.write(data ? data->debug_text() : "None"); })
      .finish();
}

class ResourceKindInfo final : public OpaqueInfo<ResourceKind> {
 public:
  ResourceKindInfo() : OpaqueInfo<ResourceKind>(k_resource_assembly, k_kind_doc) {}
};

// Copies share the error object.
class LoadErrorInfo final : public OpaqueInfo<LoadError> {
 public:
  LoadErrorInfo() : OpaqueInfo<LoadError>(k_resource_assembly, k_load_error_doc) {}
};

// Waiters are never copied and never dropped unwoken: a copy is an empty list, a replaced list
// wakes its tasks so they look at the resource again.
class WakersListInfo final : public OpaqueInfo<WakersList> {
 public:
  WakersListInfo() : OpaqueInfo<WakersList>(k_resource_assembly) {}

  std::optional<ReflectBox> clone_boxed(const void*) const override {
    return ReflectBox(new WakersList(), this);
  }
  SetResult set(void* p, ReflectBox value) const override {
    // Taking the value comes before any change, so a value of another type leaves the list and its
    // waiters untouched.
    WakersList incoming = TESMO_TRY(take<WakersList>(std::move(value)));
    // The old waiters are moved out first, because the assignment below would otherwise drop them
    // unwoken. They are woken only after the new list is in place, so a task that runs at once
    // does not meet the old list.
    std::vector<Waker> displaced = self(p).take();
    self(p) = std::move(incoming);
    for (Waker& w : displaced) std::move(w).wake();
    // The result stands for the previous value, but its waiters were just woken, so an empty list
    // is returned in its place.
    return ReflectBox(new WakersList(), this);
  }
};

// The payload of an Ok state: everything but identity, debug text and package is the data's own
// table. A payload without a table shows no fields and takes no value.
class ResourceDataWrapperInfo final : public ValueInfo<std::unique_ptr<ResourceData>> {
  // Gives nothing for a null pointer as well as for data without a table, so the overrides below
  // need a single test for both. A const unique_ptr still yields a pointer to mutable data, which
  // lets one function serve the const and the mutable operations.
  static std::optional<ReflectRef> data(const void* p) {
    ResourceData* d = static_cast<const std::unique_ptr<ResourceData>*>(p)->get();
    return d ? d->as_reflect() : std::nullopt;
  }
  static std::optional<ReflectCRef> data_const(const void* p) {
    if (auto r = data(p)) return ReflectCRef(*r);
    return std::nullopt;
  }

 public:
  ResourceDataWrapperInfo() : ValueInfo(k_resource_assembly) {}

  // With a table, the copy is a box of the data's own type, made by that table, not a wrapper.
  // Without one, the data is asked to clone itself and the copy is boxed as a wrapper. Null data,
  // or data that declines to clone, gives nothing.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    if (auto r = data_const(p)) return r->info->clone_boxed(r->ptr);
    if (!self(p)) return std::nullopt;
    std::unique_ptr<ResourceData> copy = self(p)->try_clone_box();
    if (!copy) return std::nullopt;
    return ReflectBox(new std::unique_ptr<ResourceData>(std::move(copy)), this);
  }
  // A wrapper by itself does not say which concrete data type to create, so there is no default.
  std::optional<ReflectBox> new_default() const override { return std::nullopt; }
  // The payload's table decides whether the value fits. Without a table the value goes back to the
  // caller inside the error, so it is not lost.
  SetResult set(void* p, ReflectBox value) const override {
    if (auto r = data(p)) return r->info->set(r->ptr, std::move(value));
    return Err{std::move(value)};
  }
  // With a table, the caller sees the data object itself and not the unique_ptr, so a downcast
  // must name the concrete data type.
  void as_any(const void* p, FunctionRef<void(AnyRef)> f) const override {
    if (auto r = data_const(p)) return r->info->as_any(r->ptr, f);
    ValueInfo::as_any(p, f);
  }
  void as_any_mut(void* p, FunctionRef<void(AnyMut)> f) const override {
    if (auto r = data(p)) return r->info->as_any_mut(r->ptr, f);
    ValueInfo::as_any_mut(p, f);
  }
  void as_reflect(const void* p, FunctionRef<void(ReflectCRef)> f) const override {
    if (auto r = data_const(p)) return r->info->as_reflect(r->ptr, f);
    ValueInfo::as_reflect(p, f);
  }
  void as_reflect_mut(void* p, FunctionRef<void(ReflectRef)> f) const override {
    if (auto r = data(p)) return r->info->as_reflect_mut(r->ptr, f);
    ValueInfo::as_reflect_mut(p, f);
  }
  // The callback runs in both cases; a payload without a table produces an empty span. The
  // operations below follow the same pattern, with nullopt or nullptr as the empty answer.
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    if (auto r = data_const(p)) return r->info->fields(r->ptr, f);
    f({});
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    if (auto r = data(p)) return r->info->fields_mut(r->ptr, f);
    f({});
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    if (auto r = data_const(p)) return r->info->field(r->ptr, name, f);
    f(std::nullopt);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    if (auto r = data(p)) return r->info->field_mut(r->ptr, name, f);
    f(std::nullopt);
  }
  // Only one of the two moves of the value can run, since the first branch returns.
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    if (auto r = data(p)) return r->info->set_field(r->ptr, name, std::move(value), f);
    ValueInfo::set_field(p, name, std::move(value), f);
  }
  // A null access pointer means the payload is not an array. A payload with a table may also
  // answer null, so callers must test the pointer in any case. The list, variable, hash map and
  // handle accessors below work alike.
  void as_array(const void* p, FunctionRef<void(const ArrayAccess*)> f) const override {
    if (auto r = data_const(p)) return r->info->as_array(r->ptr, f);
    f(nullptr);
  }
  void as_array_mut(void* p, FunctionRef<void(ArrayAccess*)> f) const override {
    if (auto r = data(p)) return r->info->as_array_mut(r->ptr, f);
    f(nullptr);
  }
  void as_list(const void* p, FunctionRef<void(const ListAccess*)> f) const override {
    if (auto r = data_const(p)) return r->info->as_list(r->ptr, f);
    f(nullptr);
  }
  void as_list_mut(void* p, FunctionRef<void(ListAccess*)> f) const override {
    if (auto r = data(p)) return r->info->as_list_mut(r->ptr, f);
    f(nullptr);
  }
  void as_inheritable_variable(const void* p,
                               FunctionRef<void(const VariableAccess*)> f) const override {
    if (auto r = data_const(p)) return r->info->as_inheritable_variable(r->ptr, f);
    f(nullptr);
  }
  void as_inheritable_variable_mut(void* p, FunctionRef<void(VariableAccess*)> f) const override {
    if (auto r = data(p)) return r->info->as_inheritable_variable_mut(r->ptr, f);
    f(nullptr);
  }
  void as_hash_map(const void* p, FunctionRef<void(const HashMapAccess*)> f) const override {
    if (auto r = data_const(p)) return r->info->as_hash_map(r->ptr, f);
    f(nullptr);
  }
  void as_hash_map_mut(void* p, FunctionRef<void(HashMapAccess*)> f) const override {
    if (auto r = data(p)) return r->info->as_hash_map_mut(r->ptr, f);
    f(nullptr);
  }
  void as_handle(const void* p, FunctionRef<void(const HandleAccess*)> f) const override {
    if (auto r = data_const(p)) return r->info->as_handle(r->ptr, f);
    f(nullptr);
  }
  void as_handle_mut(void* p, FunctionRef<void(HandleAccess*)> f) const override {
    if (auto r = data(p)) return r->info->as_handle_mut(r->ptr, f);
    f(nullptr);
  }
};

// Only the active state's fields. A replaced state wakes whoever waited on it.
class ResourceStateInfo final : public ValueInfo<ResourceState> {
  // One body builds both the const and the mutable entries, hence the untyped mutable pointer. The
  // callback must not replace the state while it still uses the entries, because they point into
  // the active alternative.
  template <class Entry>
  static void entries(void* p, FunctionRef<void(std::span<const Entry>)> f) {
    ResourceState::Variant& v = self(p).variant();
    // Two slots are enough because LoadError, the largest case, has two fields. A state given a
    // third field needs a bigger array.
    std::array<Entry, 2> out{};
    size_t n = 0;
    switch (v.index()) {
      case 1:
        out[n++] = {&k_state_fields[0], &std::get<1>(v).wakers, &reflect_info<WakersList>()};
        break;
      case 2:
        out[n++] = {&k_state_fields[1], &std::get<2>(v).path, &reflect_info<std::string>()};
        out[n++] = {&k_state_fields[2], &std::get<2>(v).error, &reflect_info<LoadError>()};
        break;
      case 3:
        out[n++] = {&k_state_fields[3], &std::get<3>(v).data,
                    &reflect_info<std::unique_ptr<ResourceData>>()};
        break;
      // Index 0, the unloaded state, has nothing to show: n stays 0 and the callback gets an empty
      // span.
      default:
        break;
    }
    f(std::span<const Entry>(out.data(), n));
  }

 public:
  ResourceStateInfo() : ValueInfo(k_resource_assembly, k_state_doc) {}

  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    return ReflectBox(new ResourceState(self(p).clone()), this);
  }
  SetResult set(void* p, ReflectBox value) const override {
    // A value of another type returns here, before the current state is touched, so nobody is
    // woken for a refused value.
    ResourceState incoming = TESMO_TRY(take<ResourceState>(std::move(value)));
    // The old state that replace_waking hands back becomes the result, so the caller owns the
    // previous value and can keep it or put it back.
    return ReflectBox(new ResourceState(self(p).replace_waking(std::move(incoming))), this);
  }
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    entries<FieldEntry>(const_cast<void*>(p), f);
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    entries<FieldEntryMut>(p, f);
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    // Only fields of the active state can be found. Asking for "Ok@data" while loading searches a
    // list that holds just "Pending@wakers" and ends with nullopt. The callback is called after
    // the listing ends, which is fine because the reference points into the state and not into the
    // entry array.
    std::optional<ReflectCRef> found;
    entries<FieldEntry>(const_cast<void*>(p), [&](std::span<const FieldEntry> all) {
      found = find_entry<FieldEntry, ReflectCRef>(all, name);
    });
    f(found);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    std::optional<ReflectRef> found;
    entries<FieldEntryMut>(p, [&](std::span<const FieldEntryMut> all) {
      found = find_entry<FieldEntryMut, ReflectRef>(all, name);
    });
    f(found);
  }
};

// Table of the plain header. It takes no lock itself: ResourceBlockInfo calls it with the lock
// held, and code that uses it directly on a shared header must hold that lock on its own.
class ResourceHeaderInfo final : public ValueInfo<ResourceHeader> {
  template <class Entry>
  static void entries(void* p, FunctionRef<void(std::span<const Entry>)> f) {
    ResourceHeader& h = self(p);
    // Unlike the state's list, this one has the same three entries whatever the resource is doing;
    // the state entry leads on to the part that varies.
    std::array<Entry, 3> out{{
        {&k_header_fields[0], &h.uuid, &reflect_info<Uuid>()},
        {&k_header_fields[1], &h.kind, &reflect_info<ResourceKind>()},
        {&k_header_fields[2], &h.state, &reflect_info<ResourceState>()},
    }};
    f(std::span<const Entry>(out));
  }

 public:
  ResourceHeaderInfo() : ValueInfo(k_resource_assembly, k_header_doc) {}

  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    return ReflectBox(new ResourceHeader(self(p).clone()), this);
  }
  SetResult set(void* p, ReflectBox value) const override {
    ResourceHeader incoming = TESMO_TRY(take<ResourceHeader>(std::move(value)));
    ResourceHeader& h = self(p);
    ResourceHeader next = std::move(incoming);
    // Members are swapped one by one so that the state goes through replace_waking, which a plain
    // assignment of the header would skip. The header object stays where it is, so every handle to
    // the block sees the new values. Braced initialisation runs left to right, so uuid and kind
    // are already new when waiting tasks are woken.
    auto* previous = new ResourceHeader{std::exchange(h.uuid, next.uuid), std::exchange(h.kind, next.kind),
                                        h.state.replace_waking(std::move(next.state))};
    return ReflectBox(previous, this);
  }
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    entries<FieldEntry>(const_cast<void*>(p), f);
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    entries<FieldEntryMut>(p, f);
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    // The index of the matching name also selects the entry: "kind" matches at i = 1, and all[1]
    // refers to h.kind. An unknown name runs through the loop and answers nullopt.
    for (size_t i = 0; i < 3; ++i)
      if (k_header_fields[i].name == name) {
        std::optional<ReflectCRef> found;
        fields(p, [&](std::span<const FieldEntry> all) { found = all[i].reflect(); });
        return f(found);
      }
    f(std::nullopt);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    for (size_t i = 0; i < 3; ++i)
      if (k_header_fields[i].name == name) {
        std::optional<ReflectRef> found;
        fields_mut(p, [&](std::span<const FieldEntryMut> all) { found = all[i].reflect(); });
        return f(found);
      }
    f(std::nullopt);
  }
};

// The header lock for one reflection operation on a block. Operations nest (a field looked up
// from inside a field listing, a walk that meets the same resource again), so a block this
// thread already holds for an enclosing operation is not locked a second time.
class ReflectionLock {
 public:
  // The header pointer is set before the search, so get() works whether or not this instance is
  // the one that locks.
  explicit ReflectionLock(ResourceBlock& block) : header_(&block.header) {
    // Only locks taken through this class are listed. A HeaderGuard that the thread took directly,
    // such as the one inside a ResourceDataRef, is not found here, and the constructor goes on to
    // lock the block again.
    for (const ResourceBlock* held : held_)
      if (held == &block) return;
    guard_.emplace(block);
    // Added only once the lock is held. For example, a walk through block A into block B gives [A,
    // B]; meeting A again finds it in the list and adds nothing.
    held_.push_back(&block);
  }
  ReflectionLock(const ReflectionLock&) = delete;
  ReflectionLock& operator=(const ReflectionLock&) = delete;
  ~ReflectionLock() {
    // An empty guard marks a nested instance, which must leave the outer one's entry alone.
    // Removing the last entry is right only if instances end in reverse order of creation, so keep
    // them as local variables. The lock itself is released afterwards, when guard_ is destroyed.
    if (guard_) held_.pop_back();
  }
  ResourceHeader* get() const { return header_; }

 private:
  // One list per thread, so it needs no lock of its own, and a block held by another thread is
  // still waited for.
  static inline thread_local std::vector<const ResourceBlock*> held_;
  ResourceHeader* header_;
  std::optional<HeaderGuard> guard_;
};

// The shared block stands for its header: every operation locks the header for its own duration
// (callbacks included) and acts on it; only the debug form merely tries the lock.
class ResourceBlockInfo final : public ValueInfo<std::shared_ptr<ResourceBlock>> {
  // The untyped pointer addresses the shared_ptr and not the block, hence the two dereferences.
  // The shared_ptr must not be null.
  static ResourceBlock& block(const void* p) {
    return **static_cast<const std::shared_ptr<ResourceBlock>*>(p);
  }
  static const TypeInfo& header() { return reflect_info<ResourceHeader>(); }

 public:
  ResourceBlockInfo() : ValueInfo("tesmo-core", k_header_doc) {}

  std::string_view type_name() const override { return k_resource_header_path; }

  // A copy of the header, not a second holder of the block.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    ReflectionLock h(block(p));
    // The box carries the header's table, so it can be passed back to set() below, which expects a
    // header.
    return header().clone_boxed(h.get());
  }
  std::optional<ReflectBox> new_default() const override {
    // Unlike clone_boxed, this makes a real new block with its own lock, boxed with the block's
    // table.
    return ReflectBox(
        new std::shared_ptr<ResourceBlock>(std::make_shared<ResourceBlock>(ResourceHeader::make_default())),
        this);
  }
  // The header moves out only when nobody else holds the block.
  AnyBox into_any(ReflectBox&& box) const override {
    // Takes ownership of the released pointer, so the shared pointer and its emptied block are
    // freed when the function ends.
    std::unique_ptr<std::shared_ptr<ResourceBlock>> shared(
        static_cast<std::shared_ptr<ResourceBlock>*>(box.release()));
    // Moving the header out would leave other handles with a hollow resource, so a shared block
    // stops the program. With a count of one there is no other owner to lock against, which is why
    // no lock is taken.
    if (shared->use_count() != 1) fatal("Value cannot be shared!");
    return AnyBox(new ResourceHeader(std::move((*shared)->header)), &header());
  }
  SetResult set(void* p, ReflectBox value) const override {
    // The header inside the block is replaced, not the block. Every handle that shares it sees the
    // change, and the handle keeps pointing to the same block.
    ReflectionLock h(block(p));
    return header().set(h.get(), std::move(value));
  }
  void as_any(const void* p, FunctionRef<void(AnyRef)> f) const override {
    // The callback receives the header and not the shared pointer. The lock ends with this call,
    // so a reference kept beyond the callback would be used without it; the same holds for the
    // operations below.
    ReflectionLock h(block(p));
    header().as_any(h.get(), f);
  }
  void as_any_mut(void* p, FunctionRef<void(AnyMut)> f) const override {
    ReflectionLock h(block(p));
    header().as_any_mut(h.get(), f);
  }
  void as_reflect(const void* p, FunctionRef<void(ReflectCRef)> f) const override {
    ReflectionLock h(block(p));
    header().as_reflect(h.get(), f);
  }
  void as_reflect_mut(void* p, FunctionRef<void(ReflectRef)> f) const override {
    ReflectionLock h(block(p));
    header().as_reflect_mut(h.get(), f);
  }
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    ReflectionLock h(block(p));
    header().fields(h.get(), f);
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    ReflectionLock h(block(p));
    header().fields_mut(h.get(), f);
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    ReflectionLock h(block(p));
    header().field(h.get(), name, f);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    ReflectionLock h(block(p));
    header().field_mut(h.get(), name, f);
  }
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    ReflectionLock h(block(p));
    header().set_field(h.get(), name, std::move(value), f);
  }
};

}  // namespace tesmo

// The header only forward-declares most of these table classes, so the instantiations must come
// after their definitions above. They stand outside the namespace and therefore use full names.
// Each matches a TESMO_REFLECT_EXTERN line in the header; a type added there needs its line here
// too.
TESMO_REFLECT(tesmo::UntypedResource)
TESMO_REFLECT(std::shared_ptr<tesmo::ResourceBlock>)
TESMO_REFLECT(tesmo::ResourceHeader)
TESMO_REFLECT(tesmo::ResourceState)
TESMO_REFLECT(tesmo::ResourceKind)
TESMO_REFLECT(tesmo::LoadError)
TESMO_REFLECT(tesmo::WakersList)
TESMO_REFLECT(std::unique_ptr<tesmo::ResourceData>)
