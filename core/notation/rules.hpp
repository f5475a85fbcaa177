// The rules every record reader is built from: records with a field table, lists, optional
// values, choices (variant names), tuples and maps, and the document frame. Each takes the
// reader at the value and leaves it behind the value, or gives the first error.
#pragma once

#include <span>
#include <string_view>

#include "core/function_ref.hpp"
#include "core/notation/reader.hpp"

namespace tesmo::notation {

// One field of a record's table, in declaration order. Names match exactly.
struct FieldSpec {
  std::string_view name;
  bool required = false;
};

// Reads the value of the field at `index` of the table, the reader standing at the value.
using FieldReader = FunctionRef<ReadResult<void>(size_t index)>;
// Reads the element at `index` (0 for the first) of a list or tuple.
using ElementReader = FunctionRef<ReadResult<void>(size_t index)>;
using PayloadReader = FunctionRef<ReadResult<void>()>;

// The record rule: optional record name (must be `name`; required under
// explicit_struct_names), "(", fields in any order with a trailing comma allowed, unknown
// fields skipped whole, a repeated field failing before its value, required fields checked in
// declaration order, ")". Field errors from inside that name no record get `name`.
ReadResult<void> read_record(Reader& r, std::string_view name, std::span<const FieldSpec> fields,
                             FieldReader read);

// The fields of a struct-like variant, directly behind its name: "(" fields ")". No record name
// may stand here; field errors name the variant.
ReadResult<void> read_variant_fields(Reader& r, std::string_view variant,
                                     std::span<const FieldSpec> fields, FieldReader read);

// The list rule: "[" elements, a trailing comma allowed, "]". Gives the element count.
ReadResult<size_t> read_list(Reader& r, ElementReader element);

// The optional rule: None, Some(payload), or (under implicit_some) a bare payload. Gives whether
// a payload was read.
ReadResult<bool> read_option(Reader& r, PayloadReader payload);

// The choice rule: a variant name out of `names` (declaration order). Gives its index; the
// caller reads the variant's payload, if it has one, directly behind it.
ReadResult<size_t> read_variant_name(Reader& r, std::string_view choice,
                                     std::span<const std::string_view> names);

// A newtype variant's payload behind its name: "(" payload ")".
ReadResult<void> read_newtype_payload(Reader& r, PayloadReader payload);

// "(" elements ")" on one line: vectors and matrices. Gives the element count.
ReadResult<size_t> read_tuple(Reader& r, ElementReader element);

// "{" key ":" value "," ... "}". key(i) and value(i) read the i-th entry's parts.
ReadResult<size_t> read_map(Reader& r, ElementReader key, ElementReader value);

// For readers that take a field's value behind its name themselves: white space, ":" ("Expected
// colon"), white space.
ReadResult<void> read_field_colon(Reader& r);
// Behind a field's value: white space, then an optional "," and the white space behind it.
// Gives whether a comma followed.
ReadResult<bool> read_field_comma(Reader& r);

// Opens a reader over the whole text (UTF-8 check, extension attributes), runs `body` at the
// start of the document's one value, and requires nothing but white space and comments after.
ReadResult<void> read_document(std::string_view text, ReaderOptions options,
                               FunctionRef<ReadResult<void>(Reader&)> body);

// A whole document as a value tree.
ReadResult<Value> parse_value(std::string_view text, ReaderOptions options = {});

}  // namespace tesmo::notation
