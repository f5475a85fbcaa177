// The tables of texts, paths, identifiers and erased handles, built once here.
#include "core/reflect/reflect_impl.hpp"

TESMO_REFLECT(std::string)
TESMO_REFLECT(std::filesystem::path)
TESMO_REFLECT(tesmo::Uuid)
TESMO_REFLECT(tesmo::ImmutableString)
TESMO_REFLECT(tesmo::ErasedHandle)
