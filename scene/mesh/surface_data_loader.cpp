/*
 * Turns the bytes of a stored surface into a SurfaceData. The coroutine awaits the file, the
 * visitor parses it, and the data is visited under "SurfaceData"; a failure in any of these steps
 * ends the load as a load error.
 */
#include "scene/mesh/surface_data_loader.hpp"

#include "core/visitor/visitor.hpp"
#include "resource/path.hpp"

namespace tesmo {

Result<SurfaceData, VisitError> load_surface_data_from_bytes(std::span<const uint8_t> bytes) {
  auto visitor = TESMO_TRY(load_from_bytes(bytes));
  SurfaceData data;
  // A failed visit returns its error from here, so data that was refused never reaches the caller.
  TESMO_TRY_VOID(data.visit("SurfaceData", visitor));
  return data;
}

namespace {

// Owns everything it uses, so it may outlive the loader.
LoaderFuture load_surface_data(std::string path, std::shared_ptr<ResourceIo> io) {
  auto read_file = io->load_file(path);
  auto bytes = co_await read_file;
  if (bytes.is_err()) co_return Err{load_error_from(std::move(bytes).error())};
  auto data = load_surface_data_from_bytes(*bytes);
  if (data.is_err()) co_return Err{load_error_from(std::move(data).error())};
  co_return std::unique_ptr<ResourceData>(std::make_unique<SurfaceData>(std::move(data).value()));
}

}  // namespace

bool SurfaceDataLoader::is_native_extension(std::string_view extension) const {
  return eq_ignore_case_utf8(extension, "surface");
}

LoaderFuture SurfaceDataLoader::load(std::string path, std::shared_ptr<ResourceIo> io) {
  return load_surface_data(std::move(path), std::move(io));
}

}  // namespace tesmo
