// A curve in a file of its own ("curve", "crv"), shared through a resource handle. The file is a
// visitor file, text or binary, whose root holds the curve in the region "Curve".
#pragma once

#include <memory>
#include <string>

#include "core/math/curve.hpp"
#include "core/visitor/error.hpp"
#include "resource/loader.hpp"

namespace tesmo {

struct CurveResourceState final : ResourceData {
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0xf28b949f28a24b68ull, 0x908959c234f58b6bull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::resource::curve::CurveResourceState";

  Curve curve;  // "Actual curve."

  CurveResourceState() = default;
  explicit CurveResourceState(Curve c) : curve(std::move(c)) {}

  // CurveResourceState { curve: Curve { ... } }
  std::string debug_text() const override;
  // The curve under "Curve" inside the region of the given name.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override { return std::make_unique<CurveResourceState>(curve); }
  // Reflected with its one field, `curve`.
  std::optional<ReflectRef> as_reflect() override;
};

// The load error of a curve file.
struct CurveResourceError {
  enum class Kind : uint8_t { Io, Visit };
  Kind kind = Kind::Io;
  FileAccessError io;
  VisitError visit = VisitError::not_supported_format();

  // "A file load error has occurred {}", "An error that may occur due to version incompatibilities. {}"
  std::string to_string() const;
  std::string debug_text() const;
};

class CurveLoader final : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override { return {"curve", "crv"}; }
  bool is_native_extension(std::string_view extension) const override { return supports_extension(extension); }
  Uuid data_type_uuid() const override { return CurveResourceState::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
};

}  // namespace tesmo
