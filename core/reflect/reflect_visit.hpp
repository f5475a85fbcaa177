// TESMO_REFLECT_VISIT(T): the same as TESMO_REFLECT(T), which registers T's visit with its table.
#pragma once

#include "core/reflect/reflect_impl.hpp"

#define TESMO_REFLECT_VISIT(...) TESMO_REFLECT(__VA_ARGS__)
