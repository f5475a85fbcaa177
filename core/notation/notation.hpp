// The structured text notation: reader (reader.hpp, the rules in rules.hpp, the value tree in
// value.hpp) and pretty writer (writer.hpp). Public: these four headers and error.hpp.
// unicode.hpp and function_ref.hpp are the folder's own helpers.
#pragma once

#include "core/notation/error.hpp"
#include "core/notation/reader.hpp"
#include "core/notation/rules.hpp"
#include "core/notation/value.hpp"
#include "core/notation/writer.hpp"
