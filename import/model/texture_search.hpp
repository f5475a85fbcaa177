// Where an imported model's texture file is looked for, by the model's search options. Shared
// by the model importers, so a texture is found the same way whatever format names it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/task/task.hpp"
#include "resource/io.hpp"
#include "import/model/options.hpp"

namespace tesmo {

// The path to request `name` under, or none when the search finds nothing:
// - MaterialsDirectory: the folder joined with the name, found or not;
// - RecursiveUp: the name joined to each parent folder of the model in turn, up to the working
//   folder, the first that exists;
// - WorkingDirectory: the name joined to each folder of the tree below ".", depth first, the
//   first that exists; folders behind a directory link are not searched;
// - UsePathDirectly: `direct_path` as the file names it.
Task<std::optional<std::string>> find_model_texture(std::string name, std::string direct_path,
                                                    std::string model_path, MaterialSearchOptions options,
                                                    std::shared_ptr<ResourceIo> io);

}  // namespace tesmo
