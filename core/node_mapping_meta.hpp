/*
 * Gives both node matching choices their reflected names and package, and declares their type
 * information as instantiated in a source file.
 */
#pragma once

#include "core/node_mapping.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"

TESMO_DESCRIBE_ENUM(tesmo::NodeMapping, "tesmo_graph::NodeMapping", "tesmo-graph",
                    {tesmo::NodeMapping::UseNames, "UseNames"},
                    {tesmo::NodeMapping::UseHandles, "UseHandles"})

extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::NodeMapping>();
