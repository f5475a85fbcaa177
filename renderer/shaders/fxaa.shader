// Edge anti-aliasing of the LDR frame (FXAA 3.11 quality settings).
(
    name: "FXAA",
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

out vec4 fragColor;

const float EDGE_THRESHOLD_MIN = 0.0312;
const float EDGE_THRESHOLD_MAX = 0.125;
const int ITERATIONS = 12;
const float SUBPIXEL_QUALITY = 0.75;

float Luma(vec3 rgb)
{
    return sqrt(dot(rgb, vec3(0.299, 0.587, 0.114)));
}

float Quality(int q)
{
    if (q < 5) return 1.0;
    if (q == 5) return 1.5;
    if (q < 10) return 2.0;
    if (q == 10) return 4.0;
    return 8.0;
}

// Texel offsets must be constant expressions, so the neighbour reads are spelled out.
#define LUMA_AT(x, y) Luma(textureLodOffset(screenTexture, texCoord, 0.0, ivec2(x, y)).rgb)

void main()
{
    vec4 colorCenter = texture(screenTexture, texCoord);
    float lumaCenter = Luma(colorCenter.rgb);
    float lumaDown = LUMA_AT(0, -1);
    float lumaUp = LUMA_AT(0, 1);
    float lumaLeft = LUMA_AT(-1, 0);
    float lumaRight = LUMA_AT(1, 0);

    float lumaMin = min(lumaCenter, min(min(lumaDown, lumaUp), min(lumaLeft, lumaRight)));
    float lumaMax = max(lumaCenter, max(max(lumaDown, lumaUp), max(lumaLeft, lumaRight)));
    float lumaRange = lumaMax - lumaMin;
    bool isFlat = lumaRange < max(EDGE_THRESHOLD_MIN, lumaMax * EDGE_THRESHOLD_MAX);
#ifdef MARK_EDGES
    // The copy that marks the edges: every pixel gets its own colour, and the depth is 0 on an
    // edge and 1 elsewhere. The full pass then runs only where a depth test finds the mark. A
    // software rasteriser runs every branch for a whole block of pixels, so the edge search
    // below costs every block as much as an edge block, but the full pass's early depth test
    // skips the blocks without a mark.
    fragColor = colorCenter;
    gl_FragDepth = isFlat ? 1.0 : 0.0;
    return;
#endif
    if (isFlat)
    {
        fragColor = colorCenter;
        return;
    }

    float lumaDownLeft = LUMA_AT(-1, -1);
    float lumaUpRight = LUMA_AT(1, 1);
    float lumaUpLeft = LUMA_AT(-1, 1);
    float lumaDownRight = LUMA_AT(1, -1);

    float lumaDownUp = lumaDown + lumaUp;
    float lumaLeftRight = lumaLeft + lumaRight;
    float lumaLeftCorners = lumaDownLeft + lumaUpLeft;
    float lumaDownCorners = lumaDownLeft + lumaDownRight;
    float lumaRightCorners = lumaDownRight + lumaUpRight;
    float lumaUpCorners = lumaUpRight + lumaUpLeft;

    float edgeHorizontal = abs(-2.0 * lumaLeft + lumaLeftCorners) + abs(-2.0 * lumaCenter + lumaDownUp) * 2.0
                         + abs(-2.0 * lumaRight + lumaRightCorners);
    float edgeVertical = abs(-2.0 * lumaUp + lumaUpCorners) + abs(-2.0 * lumaCenter + lumaLeftRight) * 2.0
                       + abs(-2.0 * lumaDown + lumaDownCorners);
    bool isHorizontal = edgeHorizontal >= edgeVertical;

    float luma1 = isHorizontal ? lumaDown : lumaLeft;
    float luma2 = isHorizontal ? lumaUp : lumaRight;
    float gradient1 = luma1 - lumaCenter;
    float gradient2 = luma2 - lumaCenter;
    bool is1Steepest = abs(gradient1) >= abs(gradient2);
    float gradientScaled = 0.25 * max(abs(gradient1), abs(gradient2));

    float stepLength = isHorizontal ? properties.inverseScreenSize.y : properties.inverseScreenSize.x;
    float lumaLocalAverage;
    if (is1Steepest)
    {
        stepLength = -stepLength;
        lumaLocalAverage = 0.5 * (luma1 + lumaCenter);
    }
    else
    {
        lumaLocalAverage = 0.5 * (luma2 + lumaCenter);
    }

    vec2 currentUv = texCoord;
    if (isHorizontal)
    {
        currentUv.y += stepLength * 0.5;
    }
    else
    {
        currentUv.x += stepLength * 0.5;
    }

    vec2 offset = isHorizontal ? vec2(properties.inverseScreenSize.x, 0.0) : vec2(0.0, properties.inverseScreenSize.y);
    vec2 uv1 = currentUv - offset * Quality(0);
    vec2 uv2 = currentUv + offset * Quality(0);
    float lumaEnd1 = Luma(textureLod(screenTexture, uv1, 0.0).rgb) - lumaLocalAverage;
    float lumaEnd2 = Luma(textureLod(screenTexture, uv2, 0.0).rgb) - lumaLocalAverage;
    bool reached1 = abs(lumaEnd1) >= gradientScaled;
    bool reached2 = abs(lumaEnd2) >= gradientScaled;
    bool reachedBoth = reached1 && reached2;
    if (!reached1) uv1 -= offset * Quality(1);
    if (!reached2) uv2 += offset * Quality(1);

    if (!reachedBoth)
    {
        for (int i = 2; i < ITERATIONS; ++i)
        {
            if (!reached1) lumaEnd1 = Luma(textureLod(screenTexture, uv1, 0.0).rgb) - lumaLocalAverage;
            if (!reached2) lumaEnd2 = Luma(textureLod(screenTexture, uv2, 0.0).rgb) - lumaLocalAverage;
            reached1 = abs(lumaEnd1) >= gradientScaled;
            reached2 = abs(lumaEnd2) >= gradientScaled;
            reachedBoth = reached1 && reached2;
            if (!reached1) uv1 -= offset * Quality(i);
            if (!reached2) uv2 += offset * Quality(i);
            if (reachedBoth) break;
        }
    }

    float distance1 = isHorizontal ? (texCoord.x - uv1.x) : (texCoord.y - uv1.y);
    float distance2 = isHorizontal ? (uv2.x - texCoord.x) : (uv2.y - texCoord.y);
    bool isDirection1 = distance1 < distance2;
    float distanceFinal = min(distance1, distance2);
    float edgeThickness = distance1 + distance2;
    float pixelOffset = -distanceFinal / edgeThickness + 0.5;

    bool isLumaCenterSmaller = lumaCenter < lumaLocalAverage;
    bool correctVariation = ((isDirection1 ? lumaEnd1 : lumaEnd2) < 0.0) != isLumaCenterSmaller;
    float finalOffset = correctVariation ? pixelOffset : 0.0;

    float lumaAverage = (1.0 / 12.0) * (2.0 * (lumaDownUp + lumaLeftRight) + lumaLeftCorners + lumaRightCorners);
    float subPixelOffset1 = clamp(abs(lumaAverage - lumaCenter) / lumaRange, 0.0, 1.0);
    float subPixelOffset2 = (-2.0 * subPixelOffset1 + 3.0) * subPixelOffset1 * subPixelOffset1;
    float subPixelOffsetFinal = subPixelOffset2 * subPixelOffset2 * SUBPIXEL_QUALITY;
    finalOffset = max(finalOffset, subPixelOffsetFinal);

    vec2 finalUv = texCoord;
    if (isHorizontal)
    {
        finalUv.y += finalOffset * stepLength;
    }
    else
    {
        finalUv.x += finalOffset * stepLength;
    }
    fragColor = vec4(textureLod(screenTexture, finalUv, 0.0).rgb, 1.0);
}
"#,
        ),
    ],
    resources: [
        (name: "screenTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "inverseScreenSize", kind: Vector2()),
            ]),
            binding: 0,
        ),
    ],
)
