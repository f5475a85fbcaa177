// What the hot-reload test knows of its test plugin: the plugin is reached only through the
// engine's interfaces, its types by these ids.
#pragma once

#include <string_view>

#include "core/uuid.hpp"

namespace tesmo::test_plugin {

inline constexpr std::string_view ASSEMBLY = "tesmo-test-plugin";
inline constexpr Uuid NODE_KIND = Uuid::from_u128(0x3e5d7a9c1b2f4d60ull, 0x8a7b6c5d4e3f2a10ull);
inline constexpr Uuid SCRIPT_TYPE = Uuid::from_u128(0x6f1a2b3c4d5e4f70ull, 0x9182a3b4c5d6e7f8ull);
// Set to "1" before the plugin's init, its state is one the second version cannot read.
inline constexpr const char* POISON_VARIABLE = "TESMO_TEST_PLUGIN_POISON";

}  // namespace tesmo::test_plugin
