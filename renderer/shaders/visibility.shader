// The tile-based occlusion test: each visible front face of a listed object sets its
// object's bit in the pixel (with additive blending into an RGBA8 target).
(
    name: "Visibility",
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: Some(LessOrEqual),
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: One, dfactor: One, alpha_sfactor: One, alpha_dfactor: One),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Zero, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;

flat out uint objectIndex;

void main()
{
    objectIndex = uint(gl_InstanceID);
    gl_Position = properties.viewProjection * S_FetchMatrix(matrices, gl_InstanceID) * vec4(vertexPosition, 1.0);
}
"#,
            fragment_shader: r#"
flat in uint objectIndex;

out vec4 FragColor;

void main()
{
    // Tile rows are counted from the top; each tile's list is 33 texels: a count, then indices.
    int tileX = int(gl_FragCoord.x) / properties.tileSize;
    int tileY = int(properties.frameBufferHeight - gl_FragCoord.y) / properties.tileSize;
    int beginX = tileX * 33;

    int count = int(min(texelFetch(tileBuffer, ivec2(beginX, tileY), 0).r, 32u));
    int position = -1;
    for (int i = 0; i < count; ++i)
    {
        if (texelFetch(tileBuffer, ivec2(beginX + 1 + i, tileY), 0).r == objectIndex)
        {
            position = i;
            break;
        }
    }

    if (position < 0)
    {
        FragColor = vec4(0.0);
        return;
    }
    uint mask = 1u << uint(position);
    FragColor = vec4(float(mask & 0xFFu), float((mask >> 8) & 0xFFu), float((mask >> 16) & 0xFFu),
                     float((mask >> 24) & 0xFFu)) / 255.0;
}
"#,
        ),
    ],
    resources: [
        (name: "matrices", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "tileBuffer", kind: Texture(kind: USampler2D, fallback: White), binding: 1),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "viewProjection", kind: Matrix4()),
                (name: "tileSize", kind: Int()),
                (name: "frameBufferHeight", kind: Float()),
            ]),
            binding: 0,
        ),
    ],
)
