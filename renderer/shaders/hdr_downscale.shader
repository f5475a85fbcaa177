// One step of the reduction of the frame luminance to a single value.
(
    name: "HdrDownscale",
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: None,
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec2 vertexTexCoord;

out vec2 texCoord;

void main()
{
    texCoord = vertexTexCoord;
    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
}
"#,
            fragment_shader: r#"
in vec2 texCoord;

out float outLum;

float Tap(float x, float y)
{
    return texture(lumSampler, texCoord + vec2(x, y) * properties.invSize).r;
}

void main()
{
    // Thirteen taps whose weights sum to one.
    float centre = Tap(0.0, 0.0) * 0.125;
    float corners = (Tap(-2.0, -2.0) + Tap(2.0, -2.0) + Tap(-2.0, 2.0) + Tap(2.0, 2.0)) * 0.03125;
    float edges = (Tap(0.0, -2.0) + Tap(0.0, 2.0) + Tap(-2.0, 0.0) + Tap(2.0, 0.0)) * 0.0625;
    float inner = (Tap(-1.0, -1.0) + Tap(1.0, -1.0) + Tap(-1.0, 1.0) + Tap(1.0, 1.0)) * 0.125;
    outLum = centre + corners + edges + inner;
}
"#,
        ),
    ],
    resources: [
        (name: "lumSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invSize", kind: Vector2()),
            ]),
            binding: 0,
        ),
    ],
)
