// Reading speed of the structured text notation over a 1 MB document shaped like the engine's
// own texts: records in lists, strings with escapes, floats, integers, options and comments;
// beside it nlohmann-json's SAX parse of the same data as JSON.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/notation/rules.hpp"
#include "core/notation/writer.hpp"

namespace {

// Writes items until the text reaches the target, then closes the open list and record. Each begin
// needs its matching end, and each list or tuple entry an element call before it. The benchmarks
// below rely on these field names and on their shape.
std::string make_document(size_t target_bytes) {
  using namespace tesmo::notation;
  Writer w;
  w.begin_record();
  w.field("name");
  w.string("Benchmark");
  w.field("items");
  w.begin_list();
  // The size is tested before each item, so the document overshoots the target by no more than one
  // item and the closing marks.
  for (uint32_t i = 0; w.text().size() < target_bytes; ++i) {
    w.element();
    w.begin_record();
    w.field("name");
    // The quotes, the tab and the newline need escapes, so a reader cannot simply take the string
    // as it stands in the text.
    w.string("item \"" + std::to_string(i) + "\"\twith escapes\n");
    w.field("kind");
    w.begin_struct_variant("Vector3");
    w.field("value");
    w.begin_tuple();
    // The first number changes with the item, 0.75 for item 3, while the others add a negative and
    // a small fraction.
    for (float f : {0.25f * static_cast<float>(i), -1.5f, 1e-3f}) {
      w.element();
      w.f32(f);
    }
    w.end_tuple();
    w.end_record();
    w.field("binding");
    w.unsigned_integer(i);
    w.field("cull_face");
    w.begin_some();
    w.identifier("Back");
    w.end_some();
    w.field("values");
    w.begin_list();
    for (int k = 0; k < 4; ++k) {
      w.element();
      // Gives -7, 993, 1993 and 2993, so each list holds one negative number among positive ones.
      w.integer(k * 1000 - 7);
    }
    w.end_list();
    w.end_record();
  }
  w.end_list();
  w.end_record();
  return std::move(w).finish().value();
}

// Made on the first call, about 1 MB (1 << 20 bytes), and shared afterwards, so that the
// benchmarks read the same text. They fetch it before their loops, which keeps the writing
// untimed.
const std::string& document() {
  static const std::string doc = make_document(1 << 20);
  return doc;
}

void BM_ParseValueTree(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // The value tree is both built and freed within the iteration, so the figure includes its
    // allocations.
    auto v = tesmo::notation::parse_value(doc);
    if (v.is_err()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
// The benchmark is run five times and only the summary over the runs, such as mean and median, is
// printed.
BENCHMARK(BM_ParseValueTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SkipDocument(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // Goes through the whole document without handing any value back, which shows the cost of the
    // scanning alone beside the tree and the typed read.
    auto r = tesmo::notation::read_document(doc, {}, [](tesmo::notation::Reader& r) {
      return r.skip_value();
    });
    if (r.is_err()) state.SkipWithError("skip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SkipDocument)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The way the engine's records are read: field tables, typed values, nothing kept but the
// values themselves.
void BM_ReadRecords(benchmark::State& state) {
  using namespace tesmo::notation;
  const std::string& doc = document();
  // The callbacks receive a field's position in its table, not its name. Reordering these entries
  // means renumbering the comparisons and cases below.
  static constexpr FieldSpec DOC[] = {{"name", true}, {"items", true}};
  static constexpr FieldSpec ITEM[] = {
      {"name", true}, {"kind", true}, {"binding", true}, {"cull_face", false}, {"values", true}};
  static constexpr FieldSpec VEC[] = {{"value", true}};
  // A variant's name must be one of those listed. The benchmark then reads Vector3 fields without
  // looking at which name came, because make_document writes no other kind.
  static constexpr std::string_view KINDS[] = {"Float", "Vector3"};
  static constexpr std::string_view CULL[] = {"Back", "Front"};
  for (auto _ : state) {
    std::string name;
    size_t items = 0;
    float sum = 0;
    uint64_t bindings = 0;
    // Each lambda returns a ReadResult, and the TRY macros pass an error outwards through the
    // nested readers, so a failure anywhere in the document surfaces in r.
    auto r = read_document(doc, {}, [&](Reader& r) -> ReadResult<void> {
      return read_record(r, "Doc", DOC, [&](size_t f) -> ReadResult<void> {
        if (f == 0) {
          name = TESMO_TRY(r.string());
          return {};
        }
        TESMO_TRY_VOID(read_list(r, [&](size_t) -> ReadResult<void> {
          ++items;
          return read_record(r, "Item", ITEM, [&](size_t g) -> ReadResult<void> {
            switch (g) {
              // The string is overwritten by each item in turn; what is timed is the reading and
              // unescaping, not the keeping of a list.
              case 0: name = TESMO_TRY(r.string()); return {};
              case 1: {
                TESMO_TRY_VOID(read_variant_name(r, "Kind", KINDS));
                return read_variant_fields(r, "Vector3", VEC, [&](size_t) -> ReadResult<void> {
                  TESMO_TRY_VOID(read_tuple(r, [&](size_t) -> ReadResult<void> {
                    sum += TESMO_TRY(r.f32());
                    return {};
                  }));
                  return {};
                });
              }
              case 2: bindings += TESMO_TRY(r.integer<uint32_t>()); return {};
              case 3: {
                // The inner callback reads the value inside the option, which for these items is
                // the name Back.
                TESMO_TRY_VOID(read_option(r, [&]() -> ReadResult<void> {
                  TESMO_TRY_VOID(read_variant_name(r, "CullFace", CULL));
                  return {};
                }));
                return {};
              }
              // The remaining index, 4, is the values list.
              default: {
                TESMO_TRY_VOID(read_list(r, [&](size_t) -> ReadResult<void> {
                  // A negative number wraps when cast to uint64_t, but unsigned sums are modulo
                  // 2^64, so the total comes out right: -7 + 993 + 1993 + 2993 adds 5972.
                  bindings += static_cast<uint64_t>(TESMO_TRY(r.integer<int32_t>()));
                  return {};
                }));
                return {};
              }
            }
          });
        }));
        return {};
      });
    });
    if (r.is_err()) state.SkipWithError(r.error().to_string().c_str());
    // Marks the totals as used, so that the compiler cannot drop the reads that feed them.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bindings);
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same items as JSON: what a user would parse instead.
std::string make_json(size_t items) {
  nlohmann::json list = nlohmann::json::array();
  for (uint32_t i = 0; i < items; ++i) {
    nlohmann::json values = nlohmann::json::array();
    for (int k = 0; k < 4; ++k) values.push_back(k * 1000 - 7);
    // Must mirror an item of make_document field by field, or the comparison loses its meaning.
    // JSON has no options or variants, so cull_face is a plain string and the kind an object with
    // the variant's name as its key.
    list.push_back({{"name", "item \"" + std::to_string(i) + "\"\twith escapes\n"},
                    {"kind", {{"Vector3", {{"value", {0.25f * static_cast<float>(i), -1.5f, 1e-3f}}}}}},
                    {"binding", i},
                    {"cull_face", "Back"},
                    {"values", std::move(values)}});
  }
  return nlohmann::json{{"name", "Benchmark"}, {"items", std::move(list)}}.dump();
}

// Counts the items by searching for the word binding, which each item contains exactly once, as a
// field name. A further field or string containing that word would spoil the count.
size_t document_items() {
  size_t items = 0;
  for (size_t at = document().find("binding"); at != std::string::npos;
       at = document().find("binding", at + 1))
    ++items;
  return items;
}

// Takes its item count from the notation document, so both texts carry the same items though their
// byte sizes differ.
const std::string& json_document() {
  static const std::string doc = make_json(document_items());
  return doc;
}

// Keeps what the typed read keeps: the numbers summed, the strings counted.
struct Sax : nlohmann::json_sax<nlohmann::json> {
  // A double, because integers and floats alike are added to it.
  double sum = 0;
  size_t strings = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  // The parser reports negative integers here and the others through number_unsigned, so -7
  // arrives here and 993 there. Returning true tells it to go on.
  bool number_integer(number_integer_t v) override { sum += static_cast<double>(v); return true; }
  bool number_unsigned(number_unsigned_t v) override { sum += static_cast<double>(v); return true; }
  bool number_float(number_float_t v, const string_t&) override { sum += v; return true; }
  bool string(string_t&) override { ++strings; return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false stops the parse and makes sax_parse return false, which the benchmark reports
  // as an error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

void BM_JsonSaxParse(benchmark::State& state) {
  const std::string& doc = json_document();
  for (auto _ : state) {
    // A new handler for each iteration starts the sum and the count at zero.
    Sax sax;
    if (!nlohmann::json::sax_parse(doc, &sax)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(sax.sum);
  }
  // Counted in the notation document's bytes, so the rates compare item for item.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_JsonSaxParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
