// Test support: a binary FBX writer, so every text fixture can also be read back through the
// binary reader, in the 32-bit (7400) and the 64-bit (7500) record layout, with arrays stored
// plain or deflated.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/fbx/document/document.hpp"

namespace tesmo::test {

struct FbxWriteOptions {
  int32_t version = 7400;
  bool deflate_arrays = true;
  // Also end records without nested records with a null record, as some exporters do.
  bool null_record_after_leaves = false;
  // End nested lists at the record's end offset with no null record, as other exporters do.
  bool lists_without_null_records = false;
  // Store numbers a float holds exactly as 32-bit floats ('F', 'f').
  bool single_floats = false;
  // The records whose arrays are written as bytes (code 'c'), the way some exporters store the
  // pixels of a thumbnail; their values must lie in 0 to 255.
  std::vector<std::string> byte_arrays{};
};

// Writes the tree as a binary file: attributes with their own kinds, and every childless "a"
// record as an array property of its parent (of the widest element kind among its values, or of
// bytes under the records named in byte_arrays).
// The root's children are the top-level records; a null record and a short footer end the file.
std::vector<uint8_t> write_fbx_binary(const FbxDocument& document, const FbxWriteOptions& options = {});

// An ASCII document as a binary exporter would have written it: numbers typed (integers as
// Integer, or Long when they need 64 bits, other numbers as Double), "Class::Name" texts as
// "Name", a zero byte, a byte 1 and "Class", and the "*count" text of array holders dropped.
FbxDocument typed_like_binary(const FbxDocument& ascii);

// read_ascii, typed_like_binary and write_fbx_binary in one; stops the test program on a text
// that does not read.
std::vector<uint8_t> ascii_to_binary(std::string_view text, const FbxWriteOptions& options = {});

std::span<const uint8_t> bytes_of(std::string_view text);

}  // namespace tesmo::test
