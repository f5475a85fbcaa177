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

// The way the engine's records are read: field tables, typed values, nothing kept but the
// values themselves.
void BM_ReadRecords(benchmark::State& state) {
  using namespace tesmo::notation;
  const std::string& doc = document();
  static constexpr FieldSpec DOC[] = {{"name", true}, {"items", true}};
  static constexpr FieldSpec ITEM[] = {
      {"name", true}, {"kind", true}, {"binding", true}, {"cull_face", false}, {"values", true}};
  static constexpr FieldSpec VEC[] = {{"value", true}};
  static constexpr std::string_view KINDS[] = {"Float", "Vector3"};
  static constexpr std::string_view CULL[] = {"Back", "Front"};
  for (auto _ : state) {
    std::string name;
    size_t items = 0;
    float sum = 0;
    uint64_t bindings = 0;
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
                TESMO_TRY_VOID(read_option(r, [&]() -> ReadResult<void> {
                  TESMO_TRY_VOID(read_variant_name(r, "CullFace", CULL));
                  return {};
                }));
                return {};
              }
              default: {
                TESMO_TRY_VOID(read_list(r, [&](size_t) -> ReadResult<void> {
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
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bindings);
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace
