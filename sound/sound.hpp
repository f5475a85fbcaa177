// The sound engine's public API: the engine and its output device, contexts with their bus graph
// and effects, sources, buffers and decoding, the panning and HRTF renderers and the loaders.
// Public: every header here but meta.hpp, which only the module's .cpp files use.
#pragma once

#include "sound/buffer.hpp"
#include "sound/bus.hpp"
#include "sound/context.hpp"
#include "sound/data_source.hpp"
#include "sound/debug.hpp"
#include "sound/decoder.hpp"
#include "sound/effects.hpp"
#include "sound/engine.hpp"
#include "sound/error.hpp"
#include "sound/hrtf.hpp"
#include "sound/loader.hpp"
#include "sound/renderer.hpp"
#include "sound/source.hpp"
#include "sound/visit.hpp"
