// One direction of the separable nine-tap blur of the bloom, drawn on the blocks that a mark
// says may hold a pixel other than zero.
(
    name: "GaussianBlur",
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
// The bloom's block quads (see S_BlockCornerTexCoord).
layout(location = 0) in vec4 vertexBlockCorner;

out vec2 texCoord;

void main()
{
    texCoord = S_BlockCornerTexCoord(vertexBlockCorner, properties.targetSize, float(BLOOM_BLOCK_SIZE));
    // A block whose neighbourhood holds only zeros blurs to zeros, which its target holds already:
    // its quad is put beyond the clip volume and makes no fragment.
    gl_Position = S_MarkedBlockCorner(vertexBlockCorner, texCoord, blocks);
}
"#,
            fragment_shader: r#"
in vec2 texCoord;

out vec4 outColor;

const float WEIGHTS[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main()
{
    vec4 centre = texture(image, texCoord);
    vec2 step = properties.horizontal ? vec2(properties.pixelSize.x, 0.0) : vec2(0.0, properties.pixelSize.y);
    vec3 result = centre.rgb * WEIGHTS[0];
    // The four pairs of taps spelled out: a software rasteriser runs a loop over WEIGHTS[i] as a
    // read of the array per fragment.
#define TAP_PAIR(i) \
    { \
        vec2 offset = float(i) * step; \
        result += (texture(image, texCoord + offset).rgb + texture(image, texCoord - offset).rgb) * WEIGHTS[i]; \
    }
    TAP_PAIR(1) TAP_PAIR(2) TAP_PAIR(3) TAP_PAIR(4)
    outColor = vec4(result, centre.a);
}
"#,
        ),
    ],
    resources: [
        (name: "image", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "blocks", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "targetSize", kind: Vector2()),
                (name: "pixelSize", kind: Vector2()),
                (name: "horizontal", kind: Bool()),
            ]),
            binding: 0,
        ),
    ],
)
