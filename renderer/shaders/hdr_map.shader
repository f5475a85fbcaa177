// Tone mapping of the HDR frame with bloom, barrel distortion and colour grading. Little of a
// frame has bloom, so the tone map can be drawn in two: the bloom's blocks (BLOOM_BLOCK_SIZE
// pixels a side) whose reads may meet a block of the bloom that is not all zero ("BloomReach",
// then "BloomMarks" sets a stencil bit on them) read the bloom, and the others add the zero a
// read would give them.
(
    name: "HdrMap",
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

out vec4 outLdrColor;

// Without the read, the zero of a uniform is added all the same: the sum has the bits it has
// with a read of a texel of zeros, which is what the bloom holds where no read is made.
vec4 Bloom(vec2 at)
{
    return properties.readBloom ? texture(bloomSampler, at) : vec4(properties.zero);
}

float Filmic(float x)
{
    return (x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14);
}

void main()
{
    // Barrel distortion: r2 is 1 at the corners, so corners map to corners; k > 0 squeezes the
    // edges and magnifies the centre.
    vec2 frameSize = vec2(textureSize(hdrSampler, 0));
    float aspect = frameSize.x / max(frameSize.y, 1.0);
    float aspect2 = aspect * aspect;
    vec2 p = texCoord * 2.0 - 1.0;
    float r2 = (p.x * p.x * aspect2 + p.y * p.y) / (aspect2 + 1.0);
    float k = properties.barrel;
    vec2 uv = texCoord;
    if (k != 0.0)
    {
        uv = (p * (1.0 + k * r2) / (1.0 + k)) * 0.5 + 0.5;
    }

    vec4 hdrColor = texture(hdrSampler, uv) + Bloom(uv);
    if (k > 0.0)
    {
        // Colour fringes towards the edges, then vignetting.
        vec2 d = (uv - 0.5) * 0.0035 * r2;
        hdrColor.r = texture(hdrSampler, uv + d).r + Bloom(uv + d).r;
        hdrColor.b = texture(hdrSampler, uv - d).b + Bloom(uv - d).b;
        hdrColor.rgb *= 1.0 - 0.38 * r2 * r2;
    }

    float exposure;
    if (properties.autoExposure)
    {
        float averageLuminance = clamp(texture(lumSampler, vec2(0.5, 0.5)).r, properties.minLuminance, properties.maxLuminance);
        exposure = 1.0 / (9.6 * averageLuminance + 0.0001);
    }
    else
    {
        exposure = properties.fixedExposure;
    }

    vec3 c = max(hdrColor.rgb, vec3(0.0)) * exposure;
    vec3 mapped = vec3(Filmic(c.r), Filmic(c.g), Filmic(c.b));
    // Very bright saturated colours roll off towards white instead of clipping to primaries.
    float peak = max(c.r, max(c.g, c.b));
    mapped = mix(mapped, vec3(Filmic(peak)), clamp((peak - 1.5) * 0.18, 0.0, 0.6));

    vec4 ldrColor = vec4(clamp(mapped, 0.0, 1.0), hdrColor.a);
    vec4 encoded = S_LinearToSRGB(ldrColor);
    if (properties.useColorGrading)
    {
        // A lookup cube of 16 entries a side, read at its texel centres.
        outLdrColor = vec4(texture(colorMapSampler, encoded.rgb * (15.0 / 16.0) + 1.0 / 32.0).rgb, ldrColor.a);
    }
    else
    {
        outLdrColor = encoded;
    }
}
"#,
        ),
        (
            // One fragment per bloom block of the tone map's viewport (targetSize): 1 where a
            // bloom read of any of its pixels may take a texel of a block of the bloom that the
            // near marks (bound as blocks) hold. It errs towards a mark: the block's reads are
            // bounded by the distortion at its edges and its middle lines, the fringes' widest
            // offset, the filter's second texel and one texel more each way.
            name: "BloomReach",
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
    const float BLOCK_PIXELS = float(BLOOM_BLOCK_SIZE);
    vec2 block = floor(gl_FragCoord.xy);
    vec2 size = properties.targetSize;
    // The texture coordinates of the block's first and last pixel centres.
    vec2 first = (block * BLOCK_PIXELS + 0.5) / size;
    vec2 last = (min(block * BLOCK_PIXELS + BLOCK_PIXELS, size) - 0.5) / size;
    vec2 low = first;
    vec2 high = last;
    float k = properties.barrel;
    if (k != 0.0)
    {
        // Along each axis the distortion grows with the coordinate and with the distance from
        // the middle line across it, so its bounds lie at the block's edges or on a middle line.
        vec2 frameSize = vec2(textureSize(hdrSampler, 0));
        float aspect = frameSize.x / max(frameSize.y, 1.0);
        float aspect2 = aspect * aspect;
        vec2 p0 = first * 2.0 - 1.0;
        vec2 p1 = last * 2.0 - 1.0;
        vec2 pm = clamp(vec2(0.0), p0, p1);
        low = vec2(1.0e30);
        high = vec2(-1.0e30);
        for (int y = 0; y < 3; ++y)
        {
            for (int x = 0; x < 3; ++x)
            {
                vec2 p = vec2(x == 0 ? p0.x : x == 1 ? pm.x : p1.x, y == 0 ? p0.y : y == 1 ? pm.y : p1.y);
                float r2 = (p.x * p.x * aspect2 + p.y * p.y) / (aspect2 + 1.0);
                vec2 uv = (p * (1.0 + k * r2) / (1.0 + k)) * 0.5 + 0.5;
                low = min(low, uv);
                high = max(high, uv);
            }
        }
        // The fringes' offset is at most 0.0035 * r2 * |uv - 0.5|: r2 is at most 1 in the frame,
        // and |uv - 0.5| at most 0.5.
        low -= 0.002;
        high += 0.002;
    }
    vec2 bloomSize = vec2(textureSize(bloomSampler, 0));
    ivec2 lastTexel = ivec2(bloomSize) - 1;
    ivec2 lowBlock = clamp(ivec2(floor(low * bloomSize - 0.5)) - 1, ivec2(0), lastTexel) / BLOOM_BLOCK_SIZE;
    ivec2 highBlock = clamp(ivec2(floor(high * bloomSize - 0.5)) + 2, ivec2(0), lastTexel) / BLOOM_BLOCK_SIZE;
    // A reach wider than four blocks is not looked through: it is marked.
    bool marked = any(greaterThan(highBlock - lowBlock, ivec2(3)));
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            ivec2 at = min(lowBlock + ivec2(x, y), highBlock);
            marked = marked || texelFetch(blocks, at, 0).r != 0.0;
        }
    }
    outMark = vec4(marked ? 1.0 : 0.0);
}
"#,
        ),
        (
            // The tone map's stencil bit (TONE_MAP_BLOOM_BIT: its draw parameters take no #define,
            // and a test of the renderer compares them with it) on the blocks the reach marks
            // (bound as blocks) hold; the quads of the others are put beyond the clip volume.
            name: "BloomMarks",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: false, green: false, blue: false, alpha: false),
                depth_write: false,
                stencil_test: Some(StencilFunc(func: Always, ref_value: 0x80, mask: 0xFF)),
                depth_test: None,
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Replace, write_mask: 0x80),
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
out vec4 outMark;

void main()
{
    outMark = vec4(1.0);
}
"#,
        ),
    ],
    resources: [
        (name: "hdrSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "lumSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "bloomSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "colorMapSampler", kind: Texture(kind: Sampler3D, fallback: White), binding: 3),
        (name: "blocks", kind: Texture(kind: Sampler2D, fallback: White), binding: 4),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "useColorGrading", kind: Bool()),
                (name: "minLuminance", kind: Float()),
                (name: "maxLuminance", kind: Float()),
                (name: "autoExposure", kind: Bool()),
                (name: "fixedExposure", kind: Float()),
                (name: "barrel", kind: Float()),
                (name: "readBloom", kind: Bool(value: true)),
                (name: "zero", kind: Float()),
                (name: "targetSize", kind: Vector2()),
            ]),
            binding: 0,
        ),
    ],
)
