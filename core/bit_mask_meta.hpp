// The description of BitMask, its debug text and its stored form, for the files that reflect,
// visit or print records holding one.
#pragma once

#include <string_view>

#include "core/bit_mask.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "core/visitor/error.hpp"

TESMO_DESCRIBE(tesmo::BitMask, "tesmo_impl::scene::collider::BitMask", "tesmo-impl",
               " A set of bits used for pairwise collision filtering.",
               TESMO_FIELD(bits, .name = "0"))

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::BitMask>();

namespace tesmo {
class DebugFormatter;
class Visitor;
// "BitMask(ffffffff)", on one line in every form.
void debug_form(DebugFormatter& f, const BitMask& mask);
// A mask is stored as its plain unsigned 32-bit value.
VisitResult visit(BitMask& mask, std::string_view name, Visitor& visitor);
}  // namespace tesmo
