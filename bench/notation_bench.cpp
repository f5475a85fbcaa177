// Reading speed of the structured text notation over a 1 MB document shaped like the engine's
// own texts: records in lists, strings with escapes, floats, integers, options and comments.
#include <benchmark/benchmark.h>

#include <string>

#include "core/notation/rules.hpp"
#include "core/notation/writer.hpp"

namespace {

std::string make_document(size_t target_bytes) {
  using namespace tesmo::notation;
  Writer w;
  w.begin_record();
  w.field("name");
  w.string("Benchmark");
  w.field("items");
  w.begin_list();
  for (uint32_t i = 0; w.text().size() < target_bytes; ++i) {
    w.element();
    w.begin_record();
    w.field("name");
    w.string("item \"" + std::to_string(i) + "\"\twith escapes\n");
    w.field("kind");
    w.begin_struct_variant("Vector3");
    w.field("value");
    w.begin_tuple();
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
      w.integer(k * 1000 - 7);
    }
    w.end_list();
    w.end_record();
  }
  w.end_list();
  w.end_record();
  return std::move(w).finish().value();
}

const std::string& document() {
  static const std::string doc = make_document(1 << 20);
  return doc;
}

void BM_ParseValueTree(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = tesmo::notation::parse_value(doc);
    if (v.is_err()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseValueTree)->Unit(benchmark::kMillisecond);

void BM_SkipDocument(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto r = tesmo::notation::read_document(doc, {}, [](tesmo::notation::Reader& r) {
      return r.skip_value();
    });
    if (r.is_err()) state.SkipWithError("skip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SkipDocument)->Unit(benchmark::kMillisecond);

}  // namespace
