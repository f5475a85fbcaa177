// Descriptions of the shader-definition records, from which their reflection, visit and debug
// text are generated. Include only where those are built or the names are needed.
#pragma once

#include "core/reflect/describe.hpp"
#include "material/shader/definition.hpp"
#include "graphics/gpu_program_meta.hpp"
#include "graphics/pipeline_state_meta.hpp"

TESMO_DESCRIBE(tesmo::ShaderSourceCode, "tesmo_material::shader::ShaderSourceCode",
               "tesmo-material", " A simple wrapper over string to hold shader source code.",
               TESMO_FIELD(code, .display = "0", .name = "0"))

// The line fields are diagnostics of one reading: not reflected, but visited and printed.
TESMO_DESCRIBE(tesmo::RenderPassDefinition, "tesmo_material::shader::RenderPassDefinition",
               "tesmo-material",
               " A render pass definition. See [`ShaderResource`] docs for more info about render "
               "passes.",
               TESMO_FIELD(name, .description = " A name of render pass."),
               TESMO_FIELD(draw_parameters,
                           .description = " A set of parameters that will be used in a render pass."),
               TESMO_FIELD(vertex_shader, .description = " A source code of vertex shader."),
               TESMO_FIELD(vertex_shader_line, .hidden = true),
               TESMO_FIELD(fragment_shader, .description = " A source code of fragment shader."),
               TESMO_FIELD(fragment_shader_line, .hidden = true))

TESMO_DESCRIBE(tesmo::ShaderDefinition, "tesmo_material::shader::ShaderDefinition",
               "tesmo-material", " A definition of the shader.",
               TESMO_FIELD(name, .description = " A name of the shader."),
               TESMO_FIELD(passes, .description = " A set of render passes."),
               TESMO_FIELD(resources, .description = " A set of resource definitions."),
               TESMO_FIELD(disabled_passes, .description =
    " A list of names of disabled render passes. It is used to strictly indicate"
    " that certain passes are intentionally disabled in the rendering process."))
