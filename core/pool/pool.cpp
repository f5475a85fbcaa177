/*
 * Holds the wording of pool failures. Recoverable ones travel as a PoolError, whose kind selects
 * the sentence in message() and whose handle fills in the numbers. The fatal_ functions build a
 * text for broken pool rules and pass it to fatal(), some of them by way of message(). Keeping
 * them here leaves the string building out of template code such as BorrowScope.
 */
#include "core/pool/pool.hpp"

namespace tesmo {

std::string PoolError::message() const {
  // Index and generation joined by a colon, such as 3:2; the kinds that concern only one of the
  // two numbers print that number alone.
  const std::string at = short_text(handle);
  switch (kind) {
    case PoolErrorKind::InvalidIndex:
      // BorrowScope creates this error from the bare index, when it lies at or past the end of the
      // records, so no generation is quoted.
      return "The index " + std::to_string(handle.index) +
             " of the handle is invalid and does not point to any object!";
    case PoolErrorKind::InvalidGeneration:
      // The number shown is the one in the caller's handle, not the generation the record has now.
      return "The generation " + std::to_string(handle.generation) +
             " of the handle is invalid! It means that the object at the handle was freed and it "
             "position was taken by some other object.";
    case PoolErrorKind::WrongType:
      return "The type of the object at the handle " + at +
             " is different from what was requested!";
    case PoolErrorKind::NoObject:
      return "There's no object at " + at + " handle.";
    case PoolErrorKind::NoComponent:
      return "An object at " + at + " handle does not have such component.";
    case PoolErrorKind::AlreadyBorrowedMutably:
      return "An object at " + at +
             " handle cannot be borrowed immutably, because it is already borrowed mutably.";
    case PoolErrorKind::AlreadyBorrowedImmutably:
      return "An object at " + at +
             " handle cannot be borrowed mutably, because it is already borrowed immutably.";
    case PoolErrorKind::InvalidDependency:
      return "Unable to fetch the dependent object by handle " + at +
             ", because the handle is invalid!";
  }
  // Reached only if kind holds a value outside the cases above.
  return "Unknown pool error";
}

void fatal_pool_error(const PoolError& error) { fatal(error.message()); }

void fatal_ticket_dropped(uint32_t index) {
  fatal("An object at index " + std::to_string(index) +
        " must be returned to a pool it was taken from! Call Pool::forget_ticket if you don't "
        "need the object anymore.");
}

namespace pool_detail {

void fatal_invalid_free_index(uint32_t index) {
  // Wraps the bare index in a PoolError so that the second half of the text comes from message().
  fatal("free stack contained invalid index: " + PoolError::invalid_index(index).message());
}

void fatal_spawn_into_live(uint32_t index) {
  fatal("Attempt to spawn an object at pool record with payload! Record index is " +
        std::to_string(index));
}

void fatal_spawn_at_reserved() {
  fatal(
      "free_stack must contain the index of the empty record (most likely attempting to spawn at "
      "a reserved index)!");
}

void fatal_bad_ticket(uint32_t index) {
  fatal("Ticket index was invalid: " + PoolError::invalid_index(index).message());
}

void fatal_bring_back_into_live(uint32_t index) {
  fatal("assertion failed: the record " + std::to_string(index) +
        " a ticket brings an object back to must be empty");
}

void fatal_pair_same_index(uint32_t index) {
  fatal("assertion failed: borrow_pair_mut needs two different indices, both are " +
        std::to_string(index));
}

void fatal_too_many_records() {
  // The figure is 2^32 - 1, the largest value of uint32_t.
  fatal("a pool cannot hold more than 4294967295 records (its indices are 32-bit)");
}

void fatal_alive_count_overflow() { fatal("alive_count overflowed u32"); }

void fatal_record_count_overflow() { fatal("records.len() overflowed u32"); }

// BorrowScope calls this when borrow_count already stands at INT32_MAX. One more shared borrow
// would overflow the signed counter, whose negative values mark an exclusive borrow.
void fatal_too_many_shared_borrows(uint32_t index) {
  fatal("the object at index " + std::to_string(index) + " is borrowed immutably " +
        std::to_string(INT32_MAX) + " times at once; no more shared borrows fit its counter");
}

}  // namespace pool_detail
}  // namespace tesmo
