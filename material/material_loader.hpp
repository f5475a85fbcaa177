// Material files as resources: the error a failed load reports and the loader for the
// extension "material" (the visitor format, text or binary form).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/visitor/error.hpp"
#include "material/material_data.hpp"
#include "resource/loader.hpp"
#include "resource/manager.hpp"

namespace tesmo {

struct MaterialError {
  // The one variant: Visit, the error that stopped the read.
  VisitError visit;

  // "Failed to visit data source. Reason: " and the visit error's debug form.
  std::string to_string() const;
  // Visit(...) around the visit error's debug form.
  std::string debug_text() const;
  bool operator==(const MaterialError&) const = default;
};

// Reads a material from the bytes of a material file; the resource manager resolves the
// shader and texture references. Either magic is accepted.
Result<Material, MaterialError> load_material_from_bytes(std::span<const uint8_t> bytes, const ResourceManager& manager);

class MaterialLoader final : public ResourceLoader {
 public:
  // Holds the manager's state weakly: the manager owns its loaders, so a strong handle here
  // would keep both alive for ever.
  explicit MaterialLoader(const ResourceManager& manager) : manager_(manager.shared_state()) {}

  std::vector<std::string_view> extensions() const override { return {"material"}; }
  // "material" in any case; exactly those eight letters.
  bool is_native_extension(std::string_view extension) const override;
  Uuid data_type_uuid() const override;
  LoaderFuture load(std::string path, std::shared_ptr<ResourceIo> io) override;

 private:
  std::weak_ptr<Mutex<ResourceManagerState>> manager_;
};

}  // namespace tesmo
