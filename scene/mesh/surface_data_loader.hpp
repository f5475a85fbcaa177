// Surface-data files ("surface"): one SurfaceData in the visitor format, text or binary form,
// under the region "SurfaceData".
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/visitor/error.hpp"
#include "resource/loader.hpp"
#include "scene/mesh/surface_data.hpp"

namespace tesmo {

// Reads surface data from a file's bytes; either magic is accepted. Fewer than four bytes or
// another beginning is the visitor's not-supported-format error.
Result<SurfaceData, VisitError> load_surface_data_from_bytes(std::span<const uint8_t> bytes);

class SurfaceDataLoader final : public ResourceLoader {
 public:
  std::vector<std::string_view> extensions() const override { return {"surface"}; }
  // "surface" in any case.
  bool is_native_extension(std::string_view extension) const override;
  Uuid data_type_uuid() const override { return SurfaceData::TYPE_UUID; }
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;
};

}  // namespace tesmo
