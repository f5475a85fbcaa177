// RefCell<T>: a value borrowed through a shared reference, either by any number of readers or by
// one writer at a time, with the rule checked at run time. A conflicting borrow is a broken
// invariant and stops the program. For results a const operation rewrites (a pose node's
// output pose) while others may still be reading the previous one.
//
// No synchronisation: one thread uses a cell at a time, like its owner.
#pragma once

#include <cstdint>
#include <utility>

#include "core/fatal.hpp"
#include "core/reflect/debug.hpp"

namespace tesmo {

template <class T>
class RefCell {
 public:
  class [[nodiscard]] Ref {
   public:
    Ref(Ref&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    ~Ref() {
      if (cell_) --cell_->borrows_;
    }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    friend class RefCell;
    explicit Ref(const RefCell* cell) : cell_(cell) { ++cell_->borrows_; }
    const RefCell* cell_;
  };

  class [[nodiscard]] RefMut {
   public:
    RefMut(RefMut&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    RefMut& operator=(RefMut&&) = delete;
    ~RefMut() {
      if (cell_) cell_->borrows_ = 0;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class RefCell;
    explicit RefMut(const RefCell* cell) : cell_(cell) { cell_->borrows_ = -1; }
    const RefCell* cell_;
  };

  RefCell() = default;
  explicit RefCell(T value) : value_(std::move(value)) {}
  // A copy is taken under a read borrow of the source.
  RefCell(const RefCell& other) : value_(*other.borrow()) {}
  RefCell& operator=(const RefCell& other) {
    if (this != &other) *borrow_mut() = *other.borrow();
    return *this;
  }
  RefCell(RefCell&& other) noexcept : value_(std::move(other.value_)) {}
  RefCell& operator=(RefCell&& other) noexcept {
    value_ = std::move(other.value_);
    return *this;
  }

  Ref borrow() const {
    if (borrows_ < 0) fatal("already mutably borrowed");
    return Ref(this);
  }
  RefMut borrow_mut() const {
    if (borrows_ != 0) fatal("already borrowed");
    return RefMut(this);
  }
  bool is_borrowed_mut() const { return borrows_ < 0; }
  bool is_borrowed() const { return borrows_ != 0; }
  // Exclusive access through the owner needs no count.
  T& get_mut() { return value_; }

 private:
  mutable T value_{};
  mutable int64_t borrows_ = 0;  // n > 0: n readers; -1: one writer
};

template <class T>
void debug_value(DebugFormatter& f, const T& v);

// RefCell { value: ... }, or RefCell { value: <borrowed> } while a writer holds it; a reader
// borrow is held while the value prints.
template <class T>
void debug_form(DebugFormatter& f, const RefCell<T>& cell) {
  DebugRecord record(f, "RefCell");
  if (cell.is_borrowed_mut()) {
    record.field("value", [](DebugFormatter& g) { g.write("<borrowed>"); });
  } else {
    auto read = cell.borrow();
    record.field("value", [&](DebugFormatter& g) { debug_value(g, *read); });
  }
  record.finish();
}

}  // namespace tesmo
