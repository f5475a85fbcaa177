// Reflection of whole pools: an array view over the records (free ones answer none) and the
// debug text "Pool { 2:3: ... }". Include in the .cpp that instantiates a pool's table.
#pragma once

#include "core/pool/pool.hpp"
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

inline constexpr std::string_view k_pool_path_prefix = "tesmo_core::pool::Pool<";
inline constexpr std::string_view k_boxed_payload_path_prefix = "tesmo_core::pool::BoxedPayload<";

// The container its records hold a T in, where a type names one as the second argument of its
// pools' paths (a scene node's: "tesmo_impl::scene::node::container::NodeContainer"); a pool of
// any other type is named by its element type alone. Specialise beside T's own TypePath.
template <class T>
struct PoolContainerPath;

template <HasTypePath T>
struct TypePath<Pool<T, InlinePayload<T>>> {
  static constexpr std::string_view value = [] {
    if constexpr (requires { PoolContainerPath<T>::value; }) {
      return Join<k_pool_path_prefix, TypePath<T>::value, k_path_comma, PoolContainerPath<T>::value,
                  k_path_close>::value;
    } else {
      return Join<k_pool_path_prefix, TypePath<T>::value, k_path_close>::value;
    }
  }();
};
template <HasTypePath T>
struct TypePath<Pool<T, BoxedPayload<T>>> {
  static constexpr std::string_view value =
      Join<k_pool_path_prefix, TypePath<T>::value, k_path_comma, k_boxed_payload_path_prefix,
           TypePath<T>::value, k_path_close, k_path_close>::value;
};

// Occupied records as fields named "index:generation", in index order.
template <class T, class P>
void debug_form(DebugFormatter& f, const Pool<T, P>& pool) {
  DebugRecord record(f, "Pool");
  const auto& records = pool.records();
  for (size_t i = 0; i < records.size(); ++i) {
    const T* object = records[i].payload.get();
    if (!object) continue;
    record.field(std::to_string(i) + ":" + std::to_string(records[i].generation),
                 [&](DebugFormatter& g) { debug_value(g, *object); });
  }
  record.finish();
}

template <class T, class P>
class PoolArrayAccess final : public ArrayAccess {
 public:
  PoolArrayAccess(ReflectRef self, Pool<T, P>& pool) : ArrayAccess(self), pool_(pool) {}
  size_t len() const override { return pool_.record_count(); }
  std::optional<ReflectCRef> item(size_t i) const override {
    const T* object = at(i);
    if (!object) return std::nullopt;
    return ReflectCRef{object, &reflect_info<T>()};
  }
  std::optional<ReflectRef> item_mut(size_t i) override {
    // The pool is held mutably, so its objects may be changed.
    T* object = const_cast<T*>(at(i));
    if (!object) return std::nullopt;
    return ReflectRef{object, &reflect_info<T>()};
  }

 private:
  const T* at(size_t i) const {
    const auto& records = pool_.records();
    return i < records.size() ? records[i].payload.get() : nullptr;
  }
  Pool<T, P>& pool_;
};

template <class T, class P>
class PoolInfo final : public ValueInfo<Pool<T, P>> {
  using PoolType = Pool<T, P>;
  static PoolType& self(const void* p) { return *static_cast<PoolType*>(const_cast<void*>(p)); }

 public:
  // Every record with its generation and a copy of its object, and the free stack.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    if constexpr (std::is_copy_constructible_v<T>) {
      const PoolType& pool = self(p);
      std::vector<typename PoolType::Record> records;
      records.reserve(pool.records().size());
      for (const auto& r : pool.records()) {
        typename PoolType::Record copy;
        if (const T* object = r.payload.get()) copy.payload = P(T(*object));
        copy.generation = r.generation;
        records.push_back(std::move(copy));
      }
      return ReflectBox(new PoolType(PoolType::from_raw(std::move(records), pool.free_stack())),
                        this);
    } else {
      return std::nullopt;
    }
  }
  void as_array(const void* p, FunctionRef<void(const ArrayAccess*)> f) const override {
    PoolArrayAccess<T, P> access(ReflectRef{const_cast<void*>(p), this}, self(p));
    f(&access);
  }
  void as_array_mut(void* p, FunctionRef<void(ArrayAccess*)> f) const override {
    PoolArrayAccess<T, P> access(ReflectRef{p, this}, self(p));
    f(&access);
  }
};

template <class T, class P>
struct InfoOf<Pool<T, P>> {
  using type = PoolInfo<T, P>;
};

}  // namespace tesmo
