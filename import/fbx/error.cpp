/*
 * Turns an import error into text in two forms: a full sentence through message, and a short debug
 * form, the variant name with its payload, through debug_text. Both choose by kind and read just
 * the fields that kind fills. debug_text hands a formatter to debug_form, which takes the name
 * from a table indexed by kind, so a new kind needs a case in message, a table entry at the right
 * place and, if it has a payload, a case in debug_form.
 */
#include "import/fbx/error.hpp"

#include "core/reflect/debug.hpp"

namespace tesmo {

std::string FbxError::message() const {
  switch (kind) {
    case Kind::Io:
      return "FBX: Io error: " + text;
    case Kind::UnknownAttributeType: {
      std::string out = "FBX: Unknown or unsupported attribute type " + std::to_string(number);
      // Without a record name the text ends at the number, and the character is left out too.
      if (text.empty()) return out;
      // Codes 33 to 126 are also shown as a character; 32 or 127 appears as its number alone.
      if (number > 32 && number < 127) out += std::string(" ('") + char(number) + "')";
      return out + " in record \"" + text + "\"";
    }
    case Kind::InvalidNullRecord:
      return "FBX: Corrupted null record of binary FBX";
    case Kind::InvalidString:
      return "FBX: A string has invalid content (non UTF8-compliant)";
    case Kind::Custom:
      return "FBX: An error has occurred: " + text;
    case Kind::UnsupportedVersion:
      return "FBX: Version is not supported: " + std::to_string(number);
    case Kind::InvalidPoolHandle:
      return "FBX: Internal handle is invalid.";
    case Kind::UnexpectedType:
      return "FBX: Internal invalid cast.";
    case Kind::IndexOutOfBounds:
      return "FBX: Index is out-of-bounds.";
    case Kind::UnableToFindBone:
      return "FBX: Vertex references non existing bone.";
    case Kind::UnableToRemapModelToNode:
      return "FBX: There is no corresponding scene node for a FBX model.";
    case Kind::InvalidMapping:
      return "FBX: Unknown or unsupported mapping.";
    case Kind::InvalidReference:
      return "FBX: Unknown or unsupported reference.";
    case Kind::FileLoadError:
      return "FBX: File load error " + file_error.debug_text() + ".";
  }
  return {};
}

std::string FbxError::debug_text() const {
  return render_debug([&](DebugFormatter& f) { debug_form(f, *this); });
}

namespace {

// Indexed by the numeric value of Kind, so the entries must stand in the enum's order.
constexpr const char* KIND_NAMES[] = {
    "Io",           "UnknownAttributeType", "InvalidNullRecord",        "InvalidString",
    "Custom",       "UnsupportedVersion",   "InvalidPoolHandle",        "UnexpectedType",
    "IndexOutOfBounds", "UnableToFindBone", "UnableToRemapModelToNode", "InvalidMapping",
    "InvalidReference", "FileLoadError",
};
// This compares the count alone: two swapped names would still compile.
static_assert(std::size(KIND_NAMES) == size_t(FbxError::Kind::FileLoadError) + 1);

}  // namespace

void debug_form(DebugFormatter& f, const FbxError& error) {
  const char* name = KIND_NAMES[size_t(error.kind)];
  switch (error.kind) {
    // The I/O layer's errors reach us as their messages; a message's debug form is the quoted text.
    case FbxError::Kind::Io:
    case FbxError::Kind::Custom:
      DebugTuple(f, name).value([&](DebugFormatter& g) { debug_quoted(g, error.text); }).finish();
      return;
    // The record name stays out of the debug form; only the code is written.
    case FbxError::Kind::UnknownAttributeType:
      DebugTuple(f, name).value([&](DebugFormatter& g) { debug_unsigned(g, uint64_t(error.number)); }).finish();
      return;
    case FbxError::Kind::UnsupportedVersion:
      DebugTuple(f, name).value([&](DebugFormatter& g) { debug_signed(g, error.number, 32); }).finish();
      return;
    case FbxError::Kind::FileLoadError:
      DebugTuple(f, name).value([&](DebugFormatter& g) { g.write(error.file_error.debug_text()); }).finish();
      return;
    default:
      f.write(name);
      return;
  }
}

}  // namespace tesmo
