// The text encoding: one pass, line by line. Values are kept as texts; whoever needs a number
// converts it, the same way as for the binary encoding's numbers.
#include "core/utf8.hpp"
#include "import/fbx/document/document.hpp"

namespace tesmo {
namespace {

bool is_blank(uint8_t b) { return b == '\t' || b == '\f' || b == '\r' || b == ' '; }

class AsciiReader {
 public:
  AsciiReader(std::span<const uint8_t> data, FbxDocument& document) : data_(data), document_(document) {
    parent_ = document_.root;
  }

  Result<Unit, FbxError> read() {
    while (pos_ < data_.size()) {
      take_line();
      if (line_.empty() || line_[0] == ';') continue;
      TESMO_TRY_VOID(parse_line());
    }
    return Unit{};
  }

 private:
  // Quotes are dropped and protect blanks only: a comma, colon or brace inside them still
  // acts as one outside.
  void take_line() {
    line_.clear();
    starts_quoted_ = false;
    bool quoted = false;
    while (pos_ < data_.size()) {
      const uint8_t b = data_[pos_++];
      if (b == '\n') break;
      if (b == '"') {
        quoted = !quoted;
      } else if (quoted || !is_blank(b)) {
        if (line_.empty()) starts_quoted_ = quoted;
        line_.push_back(char(b));
      }
    }
  }

  Result<Unit, FbxError> parse_line() {
    name_.clear();
    // A line starting with a number continues the values of the record before it, and so does
    // one starting with a quoted text: no record's name is quoted, and long embedded content is
    // written as one quoted base64 piece per line.
    in_value_ = starts_quoted_ || line_[0] == '-' || (line_[0] >= '0' && line_[0] <= '9');
    for (size_t i = 0; i < line_.size(); ++i) {
      const char b = line_[i];
      if (b == ':' && !in_value_) {
        if (!is_valid_utf8(name_)) return Err{FbxError::of(FbxError::Kind::InvalidString)};
        current_ = document_.nodes.spawn(FbxNode{name_, {}, {}, parent_});
        document_.nodes.borrow_mut(parent_).children.push_back(current_);
        name_.clear();
        in_value_ = true;
      } else if (b == ',') {
        TESMO_TRY_VOID(flush_value());
      } else if (b == '{') {
        if (current_.is_none()) return Err{FbxError::custom(NO_RECORD)};
        if (!value_.empty()) TESMO_TRY_VOID(flush_value());
        parent_ = current_;
      } else if (b == '}') {
        if (parent_ == document_.root) return Err{FbxError::custom("a closing brace has no opening brace")};
        parent_ = document_.nodes.borrow(parent_).parent;
      } else if (i + 1 == line_.size()) {
        value_.push_back(b);
        TESMO_TRY_VOID(flush_value());
      } else {
        (in_value_ ? value_ : name_).push_back(b);
      }
    }
    return Unit{};
  }

  // The value text, even an empty one, becomes the next attribute of the last record named.
  Result<Unit, FbxError> flush_value() {
    if (current_.is_none()) return Err{FbxError::custom(NO_RECORD)};
    if (!is_valid_utf8(value_)) return Err{FbxError::of(FbxError::Kind::InvalidString)};
    document_.nodes.borrow_mut(current_).attributes.push_back(FbxAttribute::string(value_));
    value_.clear();
    return Unit{};
  }

  static constexpr const char* NO_RECORD = "a value or a brace comes before the first record's name";

  std::span<const uint8_t> data_;
  FbxDocument& document_;
  size_t pos_ = 0;
  // Reused from line to line, so a file of millions of numbers allocates only their texts.
  std::string line_, name_, value_;
  Handle<FbxNode> current_;  // the record named last; none until the first name
  Handle<FbxNode> parent_;   // where new records go
  bool in_value_ = false;
  bool starts_quoted_ = false;  // the line's first kept byte stood inside quotes
};

}  // namespace

Result<FbxDocument, FbxError> read_ascii(std::span<const uint8_t> bytes) {
  FbxDocument document;
  document.root = document.nodes.spawn(FbxNode{"__ROOT__", {}, {}, {}});
  AsciiReader reader(bytes, document);
  TESMO_TRY_VOID(reader.read());
  return document;
}

}  // namespace tesmo
