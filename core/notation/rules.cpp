/*
 * Implements the grammar shared by typed record readers on top of the Reader's cursor and tokens.
 * Callers pass callbacks that read one field, element or payload; the rules here handle names,
 * brackets, commas and the errors for them. Two pieces of reader state run through them: the
 * nesting budget, where each successful path pairs enter() with leave(), and the newtype flag,
 * which read_option sets and the record rule takes. A failure returns at once and leaves cursor
 * and depth as they stood, so reading cannot simply go on with the same reader.
 */
#include "core/notation/rules.hpp"

#include "core/fatal.hpp"

namespace tesmo::notation {
namespace {

// Picks the two kinds whose empty `outer` with_record_name may fill in; other errors pass through
// it unchanged.
bool is_field_error(const Error& e) {
  return e.kind == ErrorKind::MissingStructField || e.kind == ErrorKind::DuplicateStructField;
}

// Fields up to the closing ')', which is left for the caller.
ReadResult<void> field_loop(Reader& r, std::string_view name, std::span<const FieldSpec> fields,
                            FieldReader read) {
  // `seen` holds one bit per table entry, and shifting a 64-bit value by 64 or more is undefined.
  if (fields.size() > 64) fatal("a notation field table holds more than 64 fields");
  uint64_t seen = 0;
  // Tells whether a new field may start here. It begins true because the first field needs no
  // comma before it; `(a: 1 b: 2)` then fails at `b`.
  bool comma = true;
  for (;;) {
    TESMO_TRY_VOID(r.skip_ws());
    if (r.peek_is(')')) break;
    // Tested before the comma, so the cut-off text `(a: 1` reports the missing end and not a
    // missing comma.
    if (r.at_end()) return Err{r.error_here(ErrorKind::ExpectedStructLikeEnd)};
    if (!comma) return Err{r.error_here(ErrorKind::ExpectedComma)};
    const size_t start = r.offset();
    const std::string_view field = TESMO_TRY(r.identifier());
    // An index equal to the table size means the name is unknown.
    size_t index = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == field) {
        index = i;
        break;
      }
    }
    // Runs before the colon and value are read, so a repeat is reported even if its value is
    // malformed. Unknown names have no bit and may repeat.
    if (index < fields.size() && (seen >> index & 1)) {
      Error e = r.error(ErrorKind::DuplicateStructField, start, r.offset());
      e.field = std::string(field);
      e.outer = std::string(name);
      return Err{std::move(e)};
    }
    TESMO_TRY_VOID(r.skip_ws());
    TESMO_TRY_VOID(r.expect(':', ErrorKind::ExpectedMapColon));
    TESMO_TRY_VOID(r.skip_ws());
    // The value costs a level on top of the record's own: in `(a: (b: 1))` the 1 is read four
    // levels deep.
    TESMO_TRY_VOID(r.enter());
    if (index < fields.size()) {
      seen |= uint64_t{1} << index;
      TESMO_TRY_VOID(read(index));
    } else {
      TESMO_TRY_VOID(r.skip_value());
    }
    r.leave();
    TESMO_TRY_VOID(r.skip_ws());
    comma = r.consume_if(',');
  }
  // The first gap in table order is reported, whatever order the text uses, with the cursor still
  // at the closing parenthesis.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !(seen >> i & 1)) {
      Error e = r.error_here(ErrorKind::MissingStructField);
      e.field = std::string(fields[i].name);
      e.outer = std::string(name);
      return Err{std::move(e)};
    }
  }
  return {};
}

// Expects the cursor just behind the opening parenthesis, which both callers have consumed.
ReadResult<void> body_in_parens(Reader& r, std::string_view name,
                                std::span<const FieldSpec> fields, FieldReader read) {
  TESMO_TRY_VOID(r.enter());
  TESMO_TRY_VOID(field_loop(r, name, fields, read));
  TESMO_TRY_VOID(r.skip_ws());
  TESMO_TRY_VOID(r.expect(')', ErrorKind::ExpectedStructLikeEnd));
  r.leave();
  return {};
}

// Names the record in field errors that a `read` callback returned without one. A name already set
// further inside stays, so the innermost record is the one reported.
ReadResult<void> with_record_name(ReadResult<void> result, std::string_view name) {
  if (result.is_err() && is_field_error(result.error()) && result.error().outer.empty())
    result.error().outer = std::string(name);
  return result;
}

// Under unwrap_variant_newtypes a record inside Some(...) may stand as its bare fields; a
// record written in full is read as usual.
bool bare_fields_follow(Reader& r) {
  // `x: 1` is bare, while `Name(x: 1)` has no colon behind its first word and `(x: 1)` does not
  // start with a word.
  if (!r.peek_identifier()) return false;
  const size_t at = r.offset();
  (void)r.identifier();
  // A broken comment counts as "not bare" here; after the rewind the record rule meets it again
  // and reports it.
  const bool bare = r.skip_ws().is_ok() && r.peek_is(':');
  r.rewind(at);
  return bare;
}

ReadResult<void> record(Reader& r, std::string_view name, std::span<const FieldSpec> fields,
                        FieldReader read) {
  // Taken before any field is read, so the flag applies to this record alone and not to records
  // nested in its fields.
  const bool newtype = r.take_newtype();
  TESMO_TRY_VOID(r.skip_ws());
  if (newtype && bare_fields_follow(r)) {
    // The parenthesis that ends the bare fields belongs to `Some(`, so it is left for read_option
    // to consume.
    TESMO_TRY_VOID(r.enter());
    TESMO_TRY_VOID(field_loop(r, name, fields, read));
    r.leave();
    return {};
  }
  if (r.peek_identifier()) {
    const size_t start = r.offset();
    const std::string_view found = TESMO_TRY(r.identifier());
    if (found != name) {
      Error e = r.error(ErrorKind::ExpectedDifferentStructName, start, r.offset());
      e.expected = std::string(name);
      e.found = std::string(found);
      return Err{std::move(e)};
    }
  } else if (r.has_extension(Extension::ExplicitStructNames)) {
    Error e = r.error_here(ErrorKind::ExpectedStructName);
    e.outer = std::string(name);
    return Err{std::move(e)};
  }
  TESMO_TRY_VOID(r.skip_ws());
  if (!r.consume_if('(')) {
    Error e = r.error_here(ErrorKind::ExpectedNamedStructLike);
    e.outer = std::string(name);
    return Err{std::move(e)};
  }
  return body_in_parens(r, name, fields, read);
}

}  // namespace

ReadResult<void> read_record(Reader& r, std::string_view name, std::span<const FieldSpec> fields,
                             FieldReader read) {
  return with_record_name(record(r, name, fields, read), name);
}

ReadResult<void> read_variant_fields(Reader& r, std::string_view variant,
                                     std::span<const FieldSpec> fields, FieldReader read) {
  r.set_newtype(false);
  // The lambda collects the early returns, so that with_record_name sees a failure from any step.
  auto run = [&]() -> ReadResult<void> {
    TESMO_TRY_VOID(r.skip_ws());
    TESMO_TRY_VOID(r.expect('(', ErrorKind::ExpectedStructLike));
    return body_in_parens(r, variant, fields, read);
  };
  return with_record_name(run(), variant);
}

namespace {

// Lists and tuples: comma-separated elements between brackets, a trailing comma allowed.
ReadResult<size_t> read_sequence(Reader& r, ElementReader element, char open, char close,
                                 ErrorKind open_error, ErrorKind close_error) {
  // Without this, the flag set for `Some([...])` would reach the first record inside the list.
  r.set_newtype(false);
  TESMO_TRY_VOID(r.skip_ws());
  TESMO_TRY_VOID(r.expect(open, open_error));
  // One level covers the whole sequence; elements do not add to it here.
  TESMO_TRY_VOID(r.enter());
  size_t count = 0;
  bool comma = true;
  for (;;) {
    TESMO_TRY_VOID(r.skip_ws());
    if (r.consume_if(close)) break;
    if (r.at_end()) return Err{r.error_here(close_error)};
    if (!comma) return Err{r.error_here(ErrorKind::ExpectedComma)};
    TESMO_TRY_VOID(element(count++));
    TESMO_TRY_VOID(r.skip_ws());
    comma = r.consume_if(',');
  }
  r.leave();
  return count;
}

}  // namespace

ReadResult<size_t> read_list(Reader& r, ElementReader element) {
  return read_sequence(r, element, '[', ']', ErrorKind::ExpectedArray, ErrorKind::ExpectedArrayEnd);
}

ReadResult<bool> read_option(Reader& r, PayloadReader payload) {
  r.set_newtype(false);
  TESMO_TRY_VOID(r.skip_ws());
  // Tried before the bare form, so under implicit_some the word `None` still means no value.
  if (r.consume_word("None")) return false;
  if (r.check_word("Some")) {
    const size_t at = r.offset();
    // Steps over the four letters of `Some`. check_word has ruled out longer words such as
    // `Something`.
    r.rewind(at + 4);
    TESMO_TRY_VOID(r.skip_ws());
    if (r.consume_if('(')) {
      TESMO_TRY_VOID(r.enter());
      TESMO_TRY_VOID(r.skip_ws());
      r.set_newtype(r.has_extension(Extension::UnwrapVariantNewtypes));
      TESMO_TRY_VOID(payload());
      // A payload that is no record, such as a number, may leave the flag set, and the next record
      // would then take it.
      r.set_newtype(false);
      TESMO_TRY_VOID(r.skip_ws());
      r.consume_if(',');
      TESMO_TRY_VOID(r.skip_ws());
      TESMO_TRY_VOID(r.expect(')', ErrorKind::ExpectedStructLikeEnd));
      r.leave();
      return true;
    }
    // `Some` without a parenthesis may be a payload of its own, so implicit_some gets to read the
    // whole word again.
    r.rewind(at);
  }
  if (r.has_extension(Extension::ImplicitSome)) {
    TESMO_TRY_VOID(r.enter());
    TESMO_TRY_VOID(payload());
    r.leave();
    return true;
  }
  return Err{r.error_here(ErrorKind::ExpectedOption)};
}

ReadResult<size_t> read_variant_name(Reader& r, std::string_view choice,
                                     std::span<const std::string_view> names) {
  r.set_newtype(false);
  TESMO_TRY_VOID(r.skip_ws());
  const size_t start = r.offset();
  const std::string_view found = TESMO_TRY(r.identifier());
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == found) return i;
  Error e = r.error(ErrorKind::NoSuchEnumVariant, start, r.offset());
  e.found = std::string(found);
  e.outer = std::string(choice);
  e.variants.assign(names.begin(), names.end());
  return Err{std::move(e)};
}

ReadResult<void> read_newtype_payload(Reader& r, PayloadReader payload) {
  r.set_newtype(false);
  TESMO_TRY_VOID(r.skip_ws());
  TESMO_TRY_VOID(r.expect('(', ErrorKind::ExpectedStructLike));
  TESMO_TRY_VOID(r.enter());
  TESMO_TRY_VOID(r.skip_ws());
  TESMO_TRY_VOID(payload());
  TESMO_TRY_VOID(r.skip_ws());
  // One trailing comma is allowed, as in `Name(1,)`; a second one fails at the closing
  // parenthesis.
  r.consume_if(',');
  TESMO_TRY_VOID(r.skip_ws());
  TESMO_TRY_VOID(r.expect(')', ErrorKind::ExpectedStructLikeEnd));
  r.leave();
  return {};
}

ReadResult<size_t> read_tuple(Reader& r, ElementReader element) {
  return read_sequence(r, element, '(', ')', ErrorKind::ExpectedStructLike,
                       ErrorKind::ExpectedStructLikeEnd);
}

ReadResult<size_t> read_map(Reader& r, ElementReader key, ElementReader value) {
  r.set_newtype(false);
  TESMO_TRY_VOID(r.skip_ws());
  TESMO_TRY_VOID(r.expect('{', ErrorKind::ExpectedMap));
  TESMO_TRY_VOID(r.enter());
  size_t count = 0;
  bool comma = true;
  for (;;) {
    TESMO_TRY_VOID(r.skip_ws());
    if (r.consume_if('}')) break;
    if (r.at_end()) return Err{r.error_here(ErrorKind::ExpectedMapEnd)};
    if (!comma) return Err{r.error_here(ErrorKind::ExpectedComma)};
    // Key and value get the same index, as the count rises only after both. Equal keys are not
    // looked for here.
    TESMO_TRY_VOID(key(count));
    TESMO_TRY_VOID(r.skip_ws());
    TESMO_TRY_VOID(r.expect(':', ErrorKind::ExpectedMapColon));
    TESMO_TRY_VOID(r.skip_ws());
    TESMO_TRY_VOID(value(count));
    ++count;
    TESMO_TRY_VOID(r.skip_ws());
    comma = r.consume_if(',');
  }
  r.leave();
  return count;
}

ReadResult<void> read_field_colon(Reader& r) {
  TESMO_TRY_VOID(r.skip_ws());
  TESMO_TRY_VOID(r.expect(':', ErrorKind::ExpectedMapColon));
  return r.skip_ws();
}

ReadResult<bool> read_field_comma(Reader& r) {
  TESMO_TRY_VOID(r.skip_ws());
  // On false the cursor stands at the next token, and the caller has to check that it is the
  // closing bracket.
  if (!r.consume_if(',')) return false;
  TESMO_TRY_VOID(r.skip_ws());
  return true;
}

ReadResult<void> read_document(std::string_view text, ReaderOptions options,
                               FunctionRef<ReadResult<void>(Reader&)> body) {
  Reader r(text, options);
  TESMO_TRY_VOID(r.begin());
  TESMO_TRY_VOID(body(r));
  return r.end();
}

ReadResult<Value> parse_value(std::string_view text, ReaderOptions options) {
  Value v;
  // `v` is filled through the reference; on any failure, trailing characters included, the macro
  // returns before `v` is handed out.
  TESMO_TRY_VOID(read_document(text, options, [&](Reader& r) -> ReadResult<void> {
    v = TESMO_TRY(r.value());
    return {};
  }));
  return v;
}

}  // namespace tesmo::notation
