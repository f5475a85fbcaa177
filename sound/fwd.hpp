// Forward declarations of the sound module's public types, for headers that only name them.
#pragma once

#include <cstdint>
#include <variant>

namespace tesmo {

// Spares a header the full definitions when it needs these types just by pointer, reference or
// signature. The two enums fix uint32_t as their underlying type, so they are complete here;
// SoundRenderer can be named, but creating one needs both renderers defined.
class SoundEngine;
struct SoundEngineState;
class AudioOutputDevice;
class SoundContext;
struct SoundContextState;
struct SoundListener;
enum class DistanceModel : uint32_t;
class SoundSource;
struct SoundSourceBuilder;
enum class SoundStatus : uint32_t;
struct StereoFrame;
class SoundBuffer;
struct GenericBuffer;
struct StreamingBuffer;
class SoundDataSource;
class RawStreamingDataSource;
class Decoder;
class SoundError;
struct AudioBus;
class AudioBusGraph;
struct HrtfRenderer;
struct DefaultRenderer;
using SoundRenderer = std::variant<DefaultRenderer, HrtfRenderer>;
struct HrirSphere;
class HrirSphereResourceData;
class HrtfProcessor;
struct SoundBufferImportOptions;
class SoundBufferLoader;
class HrirSphereLoader;

}  // namespace tesmo
