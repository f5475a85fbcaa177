// The renderer's public API: the renderer object, its quality settings and the frame.
#pragma once
