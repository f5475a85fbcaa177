// ORs the visibility bits of every pixel of a tile into one 32-bit mask per tile.
(
    name: "VisibilityOptimizer",
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: Some(LessOrEqual),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Zero, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;

void main()
{
    gl_Position = properties.viewProjection * vec4(vertexPosition, 1.0);
}
"#,
            fragment_shader: r#"
out uint optimizedVisibilityMask;

void main()
{
    int tileX = int(gl_FragCoord.x);
    int tileY = int(gl_FragCoord.y);
    int beginX = tileX * properties.tileSize;
    int beginY = tileY * properties.tileSize;

    uint mask = 0u;
    for (int y = beginY; y < beginY + properties.tileSize; ++y)
    {
        for (int x = beginX; x < beginX + properties.tileSize; ++x)
        {
            // Rounded, not truncated: a byte read back as a float times 255 may land a hair
            // below its integer.
            uvec4 bits = uvec4(texelFetch(visibilityBuffer, ivec2(x, y), 0) * 255.0 + 0.5);
            mask |= (bits.a << 24) | (bits.b << 16) | (bits.g << 8) | bits.r;
        }
    }
    optimizedVisibilityMask = mask;
}
"#,
        ),
    ],
    resources: [
        (name: "visibilityBuffer", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "viewProjection", kind: Matrix4()),
                (name: "tileSize", kind: Int()),
            ]),
            binding: 0,
        ),
    ],
)
