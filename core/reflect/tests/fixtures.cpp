/*
 * Gives the fixture types described in the header their reflection tables, in one translation unit
 * for all tests.
 */
#include "core/reflect/tests/fixtures.hpp"

#include "core/reflect/reflect_impl.hpp"

TESMO_REFLECT(fixture::Mode)
TESMO_REFLECT(fixture::Rgba)
TESMO_REFLECT(fixture::Stop)
TESMO_REFLECT(fixture::Ramp)
TESMO_REFLECT(fixture::Body)
TESMO_REFLECT(fixture::Props)
TESMO_REFLECT(fixture::Tables)
TESMO_REFLECT(fixture::AutoExposure)
TESMO_REFLECT(fixture::Exposure)
