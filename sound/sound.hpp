// The sound engine's public API: the engine and its output device, contexts with their bus graph
// and effects, sources, buffers and decoding, and the panning and HRTF renderers.
#pragma once
