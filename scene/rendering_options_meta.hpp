// The description of the environment lighting source, for the scene's .cpp files that visit or
// print records holding one (the rendering options, the reflection probe). Private to scene/.
#pragma once

#include "core/reflect/describe.hpp"
#include "scene/rendering_options.hpp"

TESMO_DESCRIBE_ENUM(tesmo::EnvironmentLightingSource, "tesmo_impl::scene::EnvironmentLightingSource",
                    "tesmo-impl", {tesmo::EnvironmentLightingSource::SkyBox, "SkyBox"},
                    {tesmo::EnvironmentLightingSource::AmbientColor, "AmbientColor"})
TESMO_DESCRIBE_ENUM_DOC(tesmo::EnvironmentLightingSource,
                        " A set of options, that allows selecting the source of environment "
                        "lighting for a scene. By default, it is set to "
                        "[`EnvironmentLightingSource::SkyBox`].")
