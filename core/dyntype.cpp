#include "core/dyntype.hpp"

#include <chrono>

#include "core/dyntype_meta.hpp"
#include "core/fatal.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

constexpr auto k_lock_timeout = std::chrono::seconds(10);

class Lock {
 public:
  explicit Lock(std::timed_mutex& m) : m_(m) {
    if (!m_.try_lock_for(k_lock_timeout)) fatal("lock timeout");
  }
  ~Lock() { m_.unlock(); }
  Lock(const Lock&) = delete;

 private:
  std::timed_mutex& m_;
};

const FieldDescriptor k_content_descriptor = [] {
  FieldDescriptor d;
  d.name = "Content";
  d.display_name = "Content";
  return d;
}();

}  // namespace

std::string DynTypeError::to_string() const {
  switch (kind) {
    case Kind::ContainerEmpty:
      return "The container is empty";
    case Kind::NoConstructorContainer:
      return "Unable to deserialize a dynamic type, because there's no DynTypeConstructorContainer "
             "provided!";
    case Kind::NoConstructor:
      return "Unable to deserialize a dynamic type, because there's no constructor provided for "
             "the " + type_uuid.to_string() + " type!";
    case Kind::TypeDiffers:
      return "The actual type (" + std::string(actual_type) + ") of the dynamic type is different (" +
             std::string(expected_type) + ").";
  }
  return {};
}

std::optional<DynTypeConstructorContainer::Entry> DynTypeConstructorContainer::add(Uuid type_uuid,
                                                                                   Entry entry) {
  Lock lock(mutex_);
  auto [it, inserted] = entries_.try_emplace(type_uuid, std::move(entry));
  if (inserted) return std::nullopt;
  return std::exchange(it->second, std::move(entry));
}

std::unique_ptr<DynType> DynTypeConstructorContainer::try_create(const Uuid& type_uuid) const {
  Lock lock(mutex_);
  auto it = entries_.find(type_uuid);
  if (it == entries_.end()) return nullptr;
  return it->second.constructor();
}

std::optional<DynTypeConstructorContainer::Entry> DynTypeConstructorContainer::remove(
    const Uuid& type_uuid) {
  Lock lock(mutex_);
  auto it = entries_.find(type_uuid);
  if (it == entries_.end()) return std::nullopt;
  Entry entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

size_t DynTypeConstructorContainer::len() const {
  Lock lock(mutex_);
  return entries_.size();
}

void debug_form(DebugFormatter& f, const DynTypeWrapper& wrapper) {
  DebugTuple t(f, "DynTypeWrapper");
  if (const DynType* content = wrapper.get()) {
    t.value([&](DebugFormatter& g) {
      ReflectCRef r = content->reflect();
      r.info->format_debug(r.ptr, g);
    });
  }
  t.finish();
}

void debug_form(DebugFormatter& f, const DynTypeContainer& container) {
  DebugTuple(f, "DynTypeContainer")
      .value([&](DebugFormatter& g) { debug_value(g, container.value); })
      .finish();
}

void debug_form(DebugFormatter& f, const DynTypeError& error) { f.write(error.to_string()); }

// The wrapper's one field is the contained value itself, reflected as its own type.
class DynTypeWrapperInfo final : public ValueInfo<DynTypeWrapper> {
 public:
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    const DynType* content = self(p).get();
    if (!content) return f({});
    ReflectCRef r = content->reflect();
    FieldEntry entry{&k_content_descriptor, r.ptr, r.info};
    f(std::span<const FieldEntry>(&entry, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    DynType* content = self(p).get();
    if (!content) return f({});
    ReflectRef r = content->reflect();
    FieldEntryMut entry{&k_content_descriptor, r.ptr, r.info};
    f(std::span<const FieldEntryMut>(&entry, 1));
  }
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    const DynType* content = self(p).get();
    if (!content || name != k_content_descriptor.name) return f(std::nullopt);
    f(content->reflect());
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    DynType* content = self(p).get();
    if (!content || name != k_content_descriptor.name) return f(std::nullopt);
    f(content->reflect());
  }
};

template <>
struct InfoOf<DynTypeWrapper> {
  using type = DynTypeWrapperInfo;
};

}  // namespace tesmo

TESMO_REFLECT(tesmo::DynTypeWrapper)
TESMO_REFLECT(tesmo::DynTypeContainer)
TESMO_REFLECT(std::optional<tesmo::DynTypeWrapper>)
