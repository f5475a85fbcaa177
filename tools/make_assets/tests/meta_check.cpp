/*
 * Judges a metadata text in two passes and, separately, turns it into one uniform shape.
 * check_meta first streams the text through Strict, which sees repeated keys and nesting that a
 * finished tree no longer shows or limits, then parses it again into a tree whose fields
 * check_record validates. The check functions return an empty string for success and otherwise the
 * first fault found, which is passed up unchanged. normalised_meta does no validation of its own
 * and expects text that check_meta accepts.
 */
#include "tools/make_assets/tests/meta_check.hpp"

#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

namespace make_assets::testing {

namespace {

using Json = nlohmann::json;

// Watches the parse for what the library would let through: repeated keys and deep nesting.
class Strict : public nlohmann::json_sax<Json> {
 public:
  // The first reason for refusal, or empty while nothing is wrong.
  std::string error;

  // Scalars are accepted here whatever their value, as their kinds are judged later on the tree.
  // Returning false from a handler stops the parse.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Each open object gets its own key set, so the same key may appear in a nested or neighbouring
  // object, just not twice in one.
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return deeper();
  }
  // The innermost open object is at the back. In {"height": 1, "height": 2} the second insert
  // fails, whereas a parsed tree would hold a single height and hide the repeat.
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) return fail("duplicate field `" + k + "`");
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return deeper(); }
  // Arrays have no keys, so only the depth is undone and keys_ stays as it is.
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

 private:
  // Objects and arrays share one depth count: level 128 is accepted, level 129 ends the parse.
  bool deeper() { return ++depth_ <= 128 || fail("recursion limit exceeded"); }
  // Keeps the earliest message, so a later failure cannot replace the real cause.
  bool fail(std::string e) {
    if (error.empty()) error = std::move(e);
    return false;
  }
  std::vector<std::set<std::string>> keys_;
  int depth_ = 0;
};

// The range is tested as a double, before any narrowing. 1e39 is a finite double but exceeds
// FLT_MAX, about 3.4e38, and is refused; digits lost in rounding to float are not a fault.
bool is_f32(const Json& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && std::abs(d) <= FLT_MAX;
}

std::string check_numbers(const Json& a, size_t length, const char* what) {
  if (!a.is_array() || a.size() != length) return std::string("expected ") + what;
  for (const auto& v : a) {
    if (!is_f32(v)) return std::string("a number of ") + what + " is not an f32";
  }
  return "";
}

// One record in object or positional form; `fields` in positional order, the first `required`
// of them required; `check` validates one present field.
template <class F>
std::string check_record(const Json& v, const std::vector<std::string>& fields, size_t required, const char* name,
                         F&& check) {
  // Element i is judged as fields[i], so only trailing fields can be left out. For a box, with
  // five fields and four required, lengths 4 and 5 pass, 3 is too short and 6 has trailing
  // characters.
  if (v.is_array()) {
    if (v.size() < required) return std::string("invalid length, expected struct ") + name;
    if (v.size() > fields.size()) return "trailing characters";
    for (size_t i = 0; i < v.size(); ++i) {
      const std::string e = check(fields[i], v[i]);
      if (!e.empty()) return e;
    }
    return "";
  }
  if (!v.is_object()) return std::string("invalid type, expected struct ") + name;
  // Known fields go first, in positional order, so a missing or bad field is reported ahead of an
  // unknown key. A field set to null counts as present and is left to check.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!v.contains(fields[i])) {
      if (i < required) return "missing field `" + fields[i] + "`";
      continue;
    }
    const std::string e = check(fields[i], v[fields[i]]);
    if (!e.empty()) return e;
  }
  for (const auto& [k, _] : v.items()) {
    bool known = false;
    for (const auto& f : fields) known = known || f == k;
    // Unknown keys are skipped by the game; the generator writes none, so one is a fault here.
    if (!known) return "unexpected key `" + k + "`";
  }
  return "";
}

// Only top may be left out.
std::string check_box(const Json& v) {
  return check_record(v, {"x", "z", "hx", "hz", "top"}, 4, "MetaBox", [](const std::string&, const Json& f) {
    return is_f32(f) ? std::string() : std::string("invalid type, expected f32");
  });
}

std::string check_light(const Json& v) {
  return check_record(v, {"x", "y", "z", "color", "intensity", "radius"}, 3, "MetaLight",
                      [](const std::string& k, const Json& f) {
                        if (k == "color") return check_numbers(f, 3, "an array of length 3");
                        return is_f32(f) ? std::string() : std::string("invalid type, expected f32");
                      });
}

// A null element function accepts any content, as for ramps. The value itself must be an array, so
// an explicit null is refused although leaving the field out is allowed.
std::string check_list(const Json& v, std::string (*element)(const Json&)) {
  if (!v.is_array()) return "invalid type, expected a sequence";
  for (const auto& e : v) {
    const std::string err = element ? element(e) : "";
    if (!err.empty()) return err;
  }
  return "";
}

}  // namespace

std::string check_meta(const std::string& text) {
  // The JSON library skips a UTF-8 byte-order mark by itself, so it must be caught before parsing.
  // The first byte is enough, since no JSON text begins with 0xEF.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF) return "expected value";
  Strict sax;
  // The last argument makes the parser insist on the end of input after the value, which refuses
  // "{} {}".
  const bool ok = Json::sax_parse(text, &sax, Json::input_format_t::json, true);
  if (!ok || !sax.error.empty()) return sax.error.empty() ? "does not parse" : sax.error;
  const Json v = Json::parse(text);
  if (v.is_array() && v.size() > 5) return "trailing characters";
  // With no field required, {} and [] are both valid records.
  return check_record(v, {"footprint", "height", "obstacles", "lights", "ramps"}, 0, "Meta",
                      [](const std::string& k, const Json& f) -> std::string {
                        // Footprint and height may be null, which means the same as leaving them
                        // out; the three lists may not.
                        if (k == "footprint") return f.is_null() ? "" : check_numbers(f, 2, "an array of length 2");
                        if (k == "height") return f.is_null() || is_f32(f) ? "" : "invalid type, expected f32";
                        if (k == "obstacles") return check_list(f, check_box);
                        if (k == "lights") return check_list(f, check_light);
                        return check_list(f, nullptr);
                      });
}

// Accepts the object and positional forms at each level and gives back objects only. Broken JSON
// or a box value that is not a number makes the library throw.
nlohmann::json normalised_meta(const std::string& text) {
  const Json v = Json::parse(text);
  // Gives null for an absent field in either form. For [[2, 3], 5] footprint is [2, 3], height is
  // 5 and the rest are null, which the lists below turn into empty arrays.
  auto field = [&](const char* key, size_t index) -> Json {
    if (v.is_array()) return index < v.size() ? v[index] : Json();
    return v.value(key, Json());
  };
  Json out = {{"footprint", field("footprint", 0)}, {"height", field("height", 1)}};
  Json boxes = Json::array();
  for (const auto& b : field("obstacles", 2).is_array() ? field("obstacles", 2) : Json::array()) {
    const bool pos = b.is_array();
    auto get = [&](const char* k, size_t i, double fallback) {
      // The fallback applies to a short array and to a missing key alike: [1, 2, 3, 4] becomes x
      // 1, z 2, hx 3, hz 4 with top 99.
      return pos ? (i < b.size() ? b[i].get<double>() : fallback) : b.value(k, fallback);
    };
    boxes.push_back({{"x", get("x", 0, 0)}, {"z", get("z", 1, 0)}, {"hx", get("hx", 2, 0)}, {"hz", get("hz", 3, 0)},
                     {"top", get("top", 4, 99.0)}});
  }
  out["obstacles"] = boxes;
  Json lights = Json::array();
  for (const auto& l : field("lights", 3).is_array() ? field("lights", 3) : Json::array()) {
    const bool pos = l.is_array();
    // The fallback is a Json here, not a double as for boxes, because color is an array while the
    // other fields are numbers.
    auto get = [&](const char* k, size_t i, Json fallback) { return pos ? (i < l.size() ? l[i] : fallback) : l.value(k, fallback); };
    lights.push_back({{"x", get("x", 0, 0)}, {"y", get("y", 1, 0)}, {"z", get("z", 2, 0)},
                      {"color", get("color", 3, Json::array({255, 190, 120}))}, {"intensity", get("intensity", 4, 1.0)},
                      {"radius", get("radius", 5, 8.0)}});
  }
  out["lights"] = lights;
  out["ramps"] = field("ramps", 4).is_array() ? field("ramps", 4) : Json::array();
  return out;
}

}  // namespace make_assets::testing
