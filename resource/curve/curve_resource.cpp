/*
 * Loads a curve file into a resource payload and gives that payload its text, visiting and
 * reflection. A load reads the whole file, picks the text or binary visitor by the first four
 * bytes, and visits a fresh curve out of it. A failed read becomes a CurveResourceError of kind
 * Io, a failure in any later step one of kind Visit, and both reach the caller wrapped in a
 * LoadError.
 */
#include "resource/curve/curve_resource.hpp"

#include <cstring>

#include "core/math/curve_meta.hpp"
#include "core/reflect/debug.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visitor.hpp"

TESMO_DESCRIBE(tesmo::CurveResourceState, "tesmo_impl::resource::curve::CurveResourceState", "tesmo-impl", "",
               TESMO_FIELD(curve, .description = " Actual curve."))

namespace tesmo {

std::string CurveResourceState::debug_text() const {
  return render_debug([&](DebugFormatter& f) {
    DebugRecord r(f, "CurveResourceState");
    r.field("curve", [&](DebugFormatter& g) { debug_value(g, curve); });
    r.finish();
  });
}

std::optional<ReflectRef> CurveResourceState::as_reflect() { return reflect_ref(*this); }

VisitResult CurveResourceState::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  // Qualified because the member of the same name hides the free function here.
  return tesmo::visit(curve, "Curve", visitor);
}

std::string CurveResourceError::to_string() const {
  if (kind == Kind::Io) return "A file load error has occurred " + io.to_string();
  return "An error that may occur due to version incompatibilities. " + visit.to_string();
}

std::string CurveResourceError::debug_text() const {
  if (kind == Kind::Io) return "Io(" + io.debug_text() + ")";
  return "Visit(" + visit.debug_text() + ")";
}

namespace {

LoadError visit_failure(VisitError e) {
  CurveResourceError error;
  error.kind = CurveResourceError::Kind::Visit;
  error.visit = std::move(e);
  return load_error_from(std::move(error));
}

// Both parameters are taken by value so that the coroutine frame owns them across the co_await.
LoaderFuture load_curve_resource(std::string path, std::shared_ptr<ResourceIo> io) {
  auto load = io->load_file(path);
  auto bytes = co_await load;
  if (bytes.is_err()) {
    CurveResourceError error;
    // The kind is Io by default, so just this part is filled in.
    error.io = std::move(bytes).error();
    co_return Err{load_error_from(std::move(error))};
  }
  // The size is tested first: with a three-byte file memcmp would read past the end. Such a file
  // matches neither tag and is reported as an unsupported format.
  const bool text = bytes->size() >= 4 && std::memcmp(bytes->data(), "TTAX", 4) == 0;
  const bool binary = bytes->size() >= 4 && std::memcmp(bytes->data(), "TBAF", 4) == 0;
  if (!text && !binary) co_return Err{visit_failure(VisitError::not_supported_format())};
  auto visitor = text ? load_ascii_from_reader(*bytes) : load_binary_from_reader(*bytes);
  if (visitor.is_err()) co_return Err{visit_failure(std::move(visitor).error())};
  Curve curve;
  auto visited = tesmo::visit(curve, "Curve", *visitor);
  if (visited.is_err()) co_return Err{visit_failure(std::move(visited).error())};
  co_return std::unique_ptr<ResourceData>(std::make_unique<CurveResourceState>(std::move(curve)));
}

}  // namespace

LoaderFuture CurveLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_curve_resource(std::move(path), std::move(io));
}

}  // namespace tesmo

TESMO_REFLECT(tesmo::CurveResourceState)
