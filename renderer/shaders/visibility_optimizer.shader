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
    // This target's rows run from the bottom, the tiles of the visibility pass from the top of
    // the mask: row r holds the tile row rows - 1 - r, the mask rows k whose
    // (height - 1 - k) / tileSize is that tile row. Tiles past the mask's edges are cut.
    ivec2 size = textureSize(visibilityBuffer, 0);
    int tileSize = properties.tileSize;
    int rows = size.y / tileSize + 1;
    int tileX = int(gl_FragCoord.x);
    int tileY = rows - 1 - int(gl_FragCoord.y);
    int beginX = tileX * tileSize;
    int endX = min(beginX + tileSize, size.x);
    int beginY = max(size.y - tileSize * (tileY + 1), 0);
    int endY = max(size.y - tileSize * tileY, 0);

    uint mask = 0u;
    for (int y = beginY; y < endY; ++y)
    {
        for (int x = beginX; x < endX; ++x)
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
