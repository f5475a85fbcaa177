// The 4 x 4 box blur of the ambient occlusion, matched to the 4 x 4 noise it smooths out.
(
    name: "Blur",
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

out float FragColor;

void main()
{
    vec2 texelSize = 1.0 / vec2(textureSize(inputTexture, 0));
    float result = 0.0;
    // Row by row, as a loop over y and x would read them, spelled out: a software rasteriser
    // keeps the loops' counters per fragment.
#define TAP(x, y) result += texture(inputTexture, texCoord + vec2(float(x), float(y)) * texelSize).r;
    TAP(-2, -2) TAP(-1, -2) TAP(0, -2) TAP(1, -2)
    TAP(-2, -1) TAP(-1, -1) TAP(0, -1) TAP(1, -1)
    TAP(-2, 0) TAP(-1, 0) TAP(0, 0) TAP(1, 0)
    TAP(-2, 1) TAP(-1, 1) TAP(0, 1) TAP(1, 1)
    FragColor = result / 16.0;
}
"#,
        ),
    ],
    resources: [
        (name: "inputTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
            ]),
            binding: 0,
        ),
    ],
)
