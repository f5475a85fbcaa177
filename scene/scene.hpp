// The scene module's public API: scenes, graphs, the node base, the node interface and the node
// kinds with their builders.
#pragma once
