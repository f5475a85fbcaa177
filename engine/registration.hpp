// What the engine registers at start-up, in one place: the node kinds with the node-type
// registry, and the built-in resources, resource data constructors and loaders with the
// resource manager, each in its fixed order.
#pragma once

#include <memory>

#include "core/dyntype.hpp"
#include "scene/graph/node_registry.hpp"
#include "scene/serialization_context.hpp"
#include "resource/manager.hpp"
#include "scene/script.hpp"
#include "ui/constructors.hpp"

namespace tesmo {

// The package every node kind and resource kind of the engine names.
inline constexpr std::string_view ENGINE_ASSEMBLY_NAME = "tesmo-impl";

// The node kinds of the modules above the scene, after the scene's own.
void register_engine_node_kinds(NodeTypeRegistry& registry);

// Built-in resources, then data constructors, then loaders, under the manager's lock.
void register_engine_resource_types(const ResourceManager& resource_manager,
                                    const std::shared_ptr<SerializationContext>& serialization_context,
                                    const std::shared_ptr<ui::WidgetConstructorContainer>& widget_constructors,
                                    const std::shared_ptr<DynTypeConstructorContainer>& dyn_type_constructors);

}  // namespace tesmo
