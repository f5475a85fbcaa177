/*
 * Writes a BitMask as debug text and hands its bits to a visitor as a plain number.
 */
#include "core/bit_mask.hpp"

#include <cstdio>

#include "core/bit_mask_meta.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

namespace tesmo {

void debug_form(DebugFormatter& f, const BitMask& mask) {
  // Eight characters of prefix, eight hex digits, the bracket and the terminating zero take 18
  // bytes.
  char text[20];
  std::snprintf(text, sizeof text, "BitMask(%08x)", mask.bits);
  f.write(text);
}

VisitResult visit(BitMask& mask, std::string_view name, Visitor& visitor) {
  return visit(mask.bits, name, visitor);
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::BitMask)
