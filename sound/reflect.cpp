// Reflection tables of the sound types that tools and inspectors reach by field name.
#include "core/reflect/reflect_impl.hpp"
#include "sound/meta.hpp"

TESMO_REFLECT(tesmo::SoundStatus)
TESMO_REFLECT(tesmo::Samples)
TESMO_REFLECT(tesmo::GenericBuffer)
TESMO_REFLECT(tesmo::StreamingBuffer)
TESMO_REFLECT(tesmo::GenericVariant)
TESMO_REFLECT(tesmo::StreamingVariant)
TESMO_REFLECT(tesmo::SoundBufferKind)
TESMO_REFLECT(tesmo::HrirSphereResourceData)
TESMO_REFLECT(tesmo::SoundBufferImportOptions)

namespace tesmo {

std::optional<ReflectRef> SoundBuffer::as_reflect() { return reflect_ref(kind); }
std::optional<ReflectRef> HrirSphereResourceData::as_reflect() { return reflect_ref(*this); }

}  // namespace tesmo
