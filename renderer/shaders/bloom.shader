// The bright pass of the bloom.
(
    name: "Bloom",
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

out vec4 outBrightColor;

void main()
{
    vec3 pixel = texture(hdrSampler, texCoord).rgb;
    float lum = S_Luminance(pixel);
    // A soft threshold: the bloom grows from zero at the threshold instead of switching on.
    float k = max(lum - properties.threshold, 0.0) / max(lum, 0.0001);
    outBrightColor = vec4(min(pixel * k, vec3(16.0)), 0.0);
}
"#,
        ),
        (
            // The bright pass on the marked blocks alone, over a target cleared to zero.
            name: "Marked",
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
// A quad per block of BLOOM_BLOCK_SIZE pixels a side, as the bloom's blur draws them.
layout(location = 0) in vec4 vertexBlockCorner;

out vec2 texCoord;

void main()
{
    texCoord = S_BlockCornerTexCoord(vertexBlockCorner, properties.targetSize, float(BLOOM_BLOCK_SIZE));
    gl_Position = S_MarkedBlockCorner(vertexBlockCorner, texCoord, blocks);
}
"#,
            fragment_shader: r#"
in vec2 texCoord;

out vec4 outBrightColor;

void main()
{
    vec3 pixel = texture(hdrSampler, texCoord).rgb;
    float lum = S_Luminance(pixel);
    // A soft threshold: the bloom grows from zero at the threshold instead of switching on.
    float k = max(lum - properties.threshold, 0.0) / max(lum, 0.0001);
    outBrightColor = vec4(min(pixel * k, vec3(16.0)), 0.0);
}
"#,
        ),
        (
            // One fragment per block of the HDR frame (BLOOM_BLOCK_SIZE pixels a side, defined by
            // the renderer): 1 where the bright pass may give any of its pixels a value other than
            // zero. Its test errs towards a mark: the luminance a little under the threshold, or
            // not a number, marks the block.
            name: "Blocks",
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

void main()
{
    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
}
"#,
            fragment_shader: r#"
out vec4 outMark;

void main()
{
    ivec2 first = ivec2(gl_FragCoord.xy) * BLOOM_BLOCK_SIZE;
    ivec2 last = textureSize(hdrSampler, 0) - 1;
    float low = properties.threshold - abs(properties.threshold) * 0.001 - 0.000001;
    bool marked = false;
    for (int y = 0; y < BLOOM_BLOCK_SIZE; ++y)
    {
        for (int x = 0; x < BLOOM_BLOCK_SIZE; ++x)
        {
            vec3 pixel = texelFetch(hdrSampler, min(first + ivec2(x, y), last), 0).rgb;
            marked = marked || !(S_Luminance(pixel) < low);
        }
    }
    outMark = vec4(marked ? 1.0 : 0.0);
}
"#,
        ),
        (
            // The block marks (bound as hdrSampler) spread to the eight neighbours: the nine taps
            // of a blur reach four pixels, never past the next block.
            name: "Dilate",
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

void main()
{
    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
}
"#,
            fragment_shader: r#"
out vec4 outMark;

void main()
{
    ivec2 block = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(hdrSampler, 0) - 1;
    float mark = 0.0;
    for (int y = -1; y <= 1; ++y)
    {
        for (int x = -1; x <= 1; ++x)
        {
            mark = max(mark, texelFetch(hdrSampler, clamp(block + ivec2(x, y), ivec2(0), last), 0).r);
        }
    }
    outMark = vec4(mark);
}
"#,
        ),
        (
            // Zeros over the blocks the near marks (bound as blocks) hold, in the bright picture
            // and both blur targets at once: the blocks a render wrote.
            name: "Zero",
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
// A quad per block of BLOOM_BLOCK_SIZE pixels a side, as the bloom's blur draws them.
layout(location = 0) in vec4 vertexBlockCorner;

void main()
{
    gl_Position = S_MarkedBlockCorner(
        vertexBlockCorner, S_BlockCornerTexCoord(vertexBlockCorner, properties.targetSize, float(BLOOM_BLOCK_SIZE)),
        blocks);
}
"#,
            fragment_shader: r#"
layout(location = 0) out vec4 outBright;
layout(location = 1) out vec4 outRows;
layout(location = 2) out vec4 outColumns;

void main()
{
    outBright = vec4(0.0);
    outRows = vec4(0.0);
    outColumns = vec4(0.0);
}
"#,
        ),
    ],
    resources: [
        (name: "hdrSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "blocks", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "targetSize", kind: Vector2()),
                (name: "threshold", kind: Float(value: 1.01)),
            ]),
            binding: 0,
        ),
    ],
)
