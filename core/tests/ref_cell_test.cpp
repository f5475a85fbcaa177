/*
 * Exercises a cell that checks borrowing at run time: several readers or one writer, with a
 * conflict ending the process. A borrow lasts as long as its guard, so the inner blocks decide
 * when the cell is free again.
 */
#include "core/ref_cell.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/reflect/reflect_impl.hpp"

namespace tesmo {
namespace {

TEST(RefCell, ReadersShareAndWritersAreAlone) {
  // The cell is const, yet borrow_mut still gives write access to the value.
  const RefCell<int> cell(3);
  {
    auto a = cell.borrow();
    auto b = cell.borrow();
    EXPECT_EQ(*a + *b, 6);
    EXPECT_TRUE(cell.is_borrowed());
    EXPECT_FALSE(cell.is_borrowed_mut());
  }
  {
    auto w = cell.borrow_mut();
    *w = 7;
    EXPECT_TRUE(cell.is_borrowed_mut());
  }
  EXPECT_FALSE(cell.is_borrowed());
  EXPECT_EQ(*cell.borrow(), 7);
}

TEST(RefCell, CopiesTakeTheValue) {
  RefCell<std::string> a(std::string("pose"));
  RefCell<std::string> b = a;
  *b.borrow_mut() += "s";
  EXPECT_EQ(*a.borrow(), "pose");
  a = b;
  EXPECT_EQ(*a.borrow(), "poses");
}

TEST(RefCell, DebugFormShowsABorrowedWriter) {
  RefCell<int> cell(5);
  EXPECT_EQ(debug_text_of(cell), "RefCell { value: 5 }");
  auto w = cell.borrow_mut();
  // The writer is still alive, so printing has to notice it instead of borrowing, which would end
  // the process.
  EXPECT_EQ(debug_text_of(cell), "RefCell { value: <borrowed> }");
}

TEST(RefCellDeathTest, ConflictingBorrowsStop) {
  const RefCell<int> cell(1);
  EXPECT_DEATH(
      {
        auto r = cell.borrow();
        auto w = cell.borrow_mut();
      },
      "already borrowed");
  EXPECT_DEATH(
      {
        auto w = cell.borrow_mut();
        auto r = cell.borrow();
      },
      "already mutably borrowed");
}

}  // namespace
}  // namespace tesmo
