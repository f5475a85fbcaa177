// The widget toolkit's public API: retained interfaces with a widget tree, layout, text and
// messages, producing the vertex, triangle and command lists the renderer's interface pass draws.
#pragma once
