// Descriptions of the sound types that reflection, the generic visits and the debug forms read.
// Include only in the sound module's own .cpp files.
#pragma once

#include "core/reflect/describe.hpp"
#include "sound/buffer.hpp"
#include "sound/hrtf.hpp"
#include "sound/loader.hpp"
#include "sound/renderer.hpp"
#include "sound/source.hpp"

// Ties a C++ type to the name it is described by, here "tesmo_sound::source::Status" for
// SoundStatus, so renaming the C++ type does not change that name. Enumerators and fields are
// listed by hand: a new status needs its own pair in this list. sound/reflect.cpp includes these
// descriptions and applies TESMO_REFLECT to the described types other than DistanceModel. Samples,
// GenericVariant and StreamingVariant give their one listed field the name "0", while
// HrirSphereResourceData lists no field, so its sphere is not described.
TESMO_DESCRIBE_ENUM(tesmo::SoundStatus, "tesmo_sound::source::Status", "tesmo-sound",
                    {tesmo::SoundStatus::Stopped, "Stopped"}, {tesmo::SoundStatus::Playing, "Playing"},
                    {tesmo::SoundStatus::Paused, "Paused"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::SoundStatus, " Status (state) of sound source.")

TESMO_DESCRIBE_ENUM(tesmo::DistanceModel, "tesmo_sound::context::DistanceModel", "tesmo-sound",
                    {tesmo::DistanceModel::None, "None"},
                    {tesmo::DistanceModel::InverseDistance, "InverseDistance"},
                    {tesmo::DistanceModel::LinearDistance, "LinearDistance"},
                    {tesmo::DistanceModel::ExponentDistance, "ExponentDistance"})

TESMO_DESCRIBE(tesmo::Samples, "tesmo_sound::buffer::generic::Samples", "tesmo-sound", " Samples container.",
               TESMO_FIELD(data, .name = "0"))

TESMO_DESCRIBE(tesmo::GenericBuffer, "tesmo_sound::buffer::generic::GenericBuffer", "tesmo-sound",
               " Generic sound buffer that contains decoded samples and allows random access.",
               TESMO_FIELD(samples, .description = " Interleaved decoded samples (mono sounds: L..., stereo sounds: "
                                                   "LR...) For streaming buffers it contains only small part of "
                                                   "decoded data (usually something around 1 sec)."),
               TESMO_FIELD(channel_count), TESMO_FIELD(sample_rate), TESMO_FIELD(channel_duration_in_samples))

TESMO_DESCRIBE(tesmo::StreamingBuffer, "tesmo_sound::buffer::streaming::StreamingBuffer", "tesmo-sound",
               " Streaming buffer for long sounds. Does not support random access.",
               TESMO_FIELD(generic),
               TESMO_FIELD(use_count, .description = " Count of sources that share this buffer, it is important to "
                                                     "keep only one user of streaming buffer, because streaming "
                                                     "buffer does not allow random access."),
               TESMO_FIELD(streaming_source, .hidden = true))

TESMO_DESCRIBE(tesmo::GenericVariant, "tesmo_sound::buffer::SoundBuffer::Generic", "tesmo-sound", "",
               TESMO_FIELD(buffer, .name = "0"))
TESMO_DESCRIBE(tesmo::StreamingVariant, "tesmo_sound::buffer::SoundBuffer::Streaming", "tesmo-sound", "",
               TESMO_FIELD(buffer, .name = "0"))
TESMO_DESCRIBE_VARIANT(tesmo::SoundBufferKind, "tesmo_sound::buffer::SoundBuffer", "tesmo-sound",
                       " Sound buffer is a data source for sound sources. See module documentation for more info.",
                       "Generic", "Streaming")

TESMO_DESCRIBE(tesmo::HrirSphereResourceData, "tesmo_sound::renderer::hrtf::HrirSphereResourceData", "tesmo-sound",
               " Wrapper for an HRIR sphere, so that the resource manager can load it asynchronously like any "
               "other resource.")

TESMO_DESCRIBE(tesmo::SoundBufferImportOptions, "tesmo_sound::buffer::loader::SoundBufferImportOptions",
               "tesmo-sound", " Defines sound buffer resource import options.",
               TESMO_FIELD(stream, .description = " Whether the buffer is streaming or not."))

namespace tesmo {
// Declaring the class is enough here because debug_form takes it by reference. Code that uses the
// formatter's members needs the full definition.
class DebugFormatter;
// StreamingSource has no description above, and the streaming_source field is marked hidden, so
// its debug form is a function of its own. The declaration stands in the namespace of its
// parameter types, where argument-dependent lookup finds it for an unqualified call.
void debug_form(DebugFormatter& f, const StreamingSource& source);
}  // namespace tesmo
