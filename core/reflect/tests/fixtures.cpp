#include "core/reflect/tests/fixtures.hpp"

#include "core/reflect/reflect_visit.hpp"
#include "core/variable_visit.hpp"

TESMO_REFLECT_VISIT(fixture::Mode)
TESMO_REFLECT_VISIT(fixture::Rgba)
TESMO_REFLECT_VISIT(fixture::Stop)
TESMO_REFLECT_VISIT(fixture::Ramp)
TESMO_REFLECT_VISIT(fixture::Body)
TESMO_REFLECT_VISIT(fixture::Props)
TESMO_REFLECT_VISIT(fixture::Tables)
TESMO_REFLECT_VISIT(fixture::AutoExposure)
TESMO_REFLECT_VISIT(fixture::Exposure)
