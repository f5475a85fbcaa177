// A directional light with three shadow cascades, chosen by the fragment's view depth.
(
    name: "DeferredDirectionalLight",
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: None,
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: One, dfactor: One, alpha_sfactor: One, alpha_dfactor: One),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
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

out vec4 FragColor;

// The soft kernel of S_SpotShadowFactor over one cascade's map, for the fragments of that cascade
// alone: each of the 5 x 5 texels around the fragment's own read once, with the weight of the
// 9 x 9 half-texel taps that land on it. The loops end at once for the other fragments, and a
// rasteriser that runs a branch's body for every fragment leaves a loop as soon as none is left
// in it, though only at the end of a pass through its body: the kernels of the cascades a
// fragment does not use cost it one such pass each.
#ifdef GL_ARB_texture_gather
// The same 5 x 5 texels as nine gathers of 2 x 2, over columns and rows -2 to 3 of the
// fragment's texel; the sixth column and row weigh nothing. Each gather is read at the corner its
// four texels share, so it picks them for any coordinate rounding, and the sampler's clamp to the
// edge clamps them as each tap's own clamp did. The weights and sums are small integers, exact in
// any order. A software rasteriser reads four texels of a gather for less than four fetches.
// The nine gathers are one loop, row by row, so that the pass a kernel not used still costs holds
// a single gather rather than a row of three.
float CascadeShadowAccumulator(sampler2D map, bool used, vec2 position, float depth)
{
    ivec2 size = textureSize(map, 0);
    vec2 texel = position * vec2(size);
    vec2 base = floor(texel);
    bvec2 upperHalf = greaterThanEqual(texel - base, vec2(0.5));
    vec2 inverseSize = 1.0 / vec2(size);
    // Per axis, the weights of the first and the last pair; the middle pair's are both 2.
    vec4 firstPairs = vec4(upperHalf.x ? 1.0 : 2.0, 2.0, upperHalf.y ? 1.0 : 2.0, 2.0);
    vec4 lastPairs = vec4(upperHalf.x ? 2.0 : 1.0, 0.0, upperHalf.y ? 2.0 : 1.0, 0.0);
    int last = used ? 8 : -1;
    float accumulator = 0.0;
    for (int n = 0; n <= last; ++n)
    {
        int j = n / 3;
        int i = n - 3 * j;
        vec2 weightY = j == 0 ? firstPairs.zw : j == 1 ? vec2(2.0) : lastPairs.zw;
        float cornerY = (base.y - 1.0 + 2.0 * float(j)) * inverseSize.y;
        vec2 weightX = i == 0 ? firstPairs.xy : i == 1 ? vec2(2.0) : lastPairs.xy;
        float cornerX = (base.x - 1.0 + 2.0 * float(i)) * inverseSize.x;
        // The texels come as (left, upper), (right, upper), (right, lower), (left, lower).
        vec4 stored = textureGather(map, vec2(cornerX, cornerY));
        vec4 weights = vec4(weightX.x * weightY.y, weightX.y * weightY.y, weightX.y * weightY.x, weightX.x * weightY.x);
        accumulator += dot(vec4(greaterThan(vec4(depth), stored)), weights);
    }
    return accumulator;
}
#else
float CascadeShadowAccumulator(sampler2D map, bool used, vec2 position, float depth)
{
    ivec2 size = textureSize(map, 0);
    vec2 texel = position * vec2(size);
    vec2 base = floor(texel);
    bvec2 upperHalf = greaterThanEqual(texel - base, vec2(0.5));
    ivec2 origin = ivec2(base);
    int last = used ? 2 : -3;
    float accumulator = 0.0;
    for (int y = -2; y <= last; ++y)
    {
        float weightY = (y == 2 && !upperHalf.y) || (y == -2 && upperHalf.y) ? 1.0 : 2.0;
        for (int x = -2; x <= last; ++x)
        {
            float weightX = (x == 2 && !upperHalf.x) || (x == -2 && upperHalf.x) ? 1.0 : 2.0;
            ivec2 at = clamp(origin + ivec2(x, y), ivec2(0), size - 1);
            if (depth > texelFetch(map, at, 0).r)
            {
                accumulator += weightX * weightY;
            }
        }
    }
    return accumulator;
}
#endif

void main()
{
    vec3 material = texture(materialTexture, texCoord).rgb;
    vec3 fragmentPosition = S_UnProject(vec3(texCoord, texture(depthTexture, texCoord).r), properties.invViewProj);
    vec4 diffuseColor = texture(colorTexture, texCoord);

    vec3 fragmentToLight = properties.lightDirection;

    TPBRContext ctx;
    ctx.albedo = S_SRGBToLinear(diffuseColor).rgb;
    ctx.fragmentToLight = fragmentToLight;
    ctx.fragmentNormal = normalize(texture(normalTexture, texCoord).xyz * 2.0 - 1.0);
    ctx.lightColor = properties.lightColor.rgb;
    ctx.metallic = material.r;
    ctx.roughness = material.g;
    ctx.viewVector = normalize(properties.cameraPosition - fragmentPosition);
    vec3 lighting = S_PBR_CalculateLight(ctx);

    float fragmentZViewSpace = abs((properties.viewMatrix * vec4(fragmentPosition, 1.0)).z);

    // Beyond the last cascade the fragment stays unshadowed. The cascade is chosen first, so a
    // rasteriser that runs every side of a branch for every fragment reads one kernel, not three.
    int cascade = fragmentZViewSpace <= properties.cascadeDistances[0] ? 0
                : fragmentZViewSpace <= properties.cascadeDistances[1] ? 1
                : fragmentZViewSpace <= properties.cascadeDistances[2] ? 2 : 3;
    float shadow = 1.0;
    if (cascade < 3 && properties.shadowsEnabled)
    {
        // A matrix indexed by each fragment's own cascade is read lane by lane by a software
        // rasteriser. The near draw of the soft kernel keeps the first cascade's fragments alone
        // (the others get +0 below), so it reads the first matrix at a fixed index: the one every
        // fragment it keeps would pick.
        bool nearOfPair = properties.shadowsEnabled && properties.softShadows && properties.nearCascadeDraw;
        mat4 lightMatrix = nearOfPair ? properties.lightViewProjMatrices[0] : properties.lightViewProjMatrices[cascade];
        vec3 lightSpacePosition = S_Project(fragmentPosition, lightMatrix);
        float biasedLightSpaceFragmentDepth = lightSpacePosition.z - properties.shadowBias;
        if (properties.softShadows)
        {
            vec2 position = lightSpacePosition.xy;
            float depth = biasedLightSpaceFragmentDepth;
            // The near draw keeps the first cascade's fragments alone, so it reads that kernel for
            // every fragment, and its loop has a fixed count.
            bool nearDraw = properties.nearCascadeDraw;
            float accumulator0 = CascadeShadowAccumulator(shadowCascade0, nearDraw, position, depth);
            float accumulator1 = CascadeShadowAccumulator(shadowCascade1, !nearDraw && cascade == 1, position, depth);
            float accumulator2 = CascadeShadowAccumulator(shadowCascade2, !nearDraw && cascade == 2, position, depth);
            float accumulator = cascade == 0 ? accumulator0 : cascade == 1 ? accumulator1 : accumulator2;
            shadow = clamp(1.0 - accumulator / 81.0, 0.0, 1.0);
        }
        else
        {
            float stored = cascade == 0 ? texture(shadowCascade0, lightSpacePosition.xy).r
                         : cascade == 1 ? texture(shadowCascade1, lightSpacePosition.xy).r
                         : texture(shadowCascade2, lightSpacePosition.xy).r;
            shadow = biasedLightSpaceFragmentDepth > stored ? 0.0 : 1.0;
        }
    }

    FragColor = shadow * vec4(properties.lightIntensity * lighting, diffuseColor.a);
    // With the soft kernel the light is two draws, and each fragment's light comes from one: the
    // near draw's of the first cascade, the other draw's of the rest (see light_pass). The other
    // draw adds +0 there, which leaves what it adds to as it is.
    if (properties.shadowsEnabled && properties.softShadows && properties.nearCascadeDraw != (cascade == 0))
    {
        FragColor = vec4(0.0);
    }
}
"#,
        ),
    ],
    resources: [
        (name: "depthTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "colorTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "materialTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "shadowCascade0", kind: Texture(kind: Sampler2D, fallback: White), binding: 4),
        (name: "shadowCascade1", kind: Texture(kind: Sampler2D, fallback: White), binding: 5),
        (name: "shadowCascade2", kind: Texture(kind: Sampler2D, fallback: White), binding: 6),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "viewMatrix", kind: Matrix4()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "lightViewProjMatrices", kind: Matrix4Array(value: [], max_len: 3)),
                (name: "lightColor", kind: Vector4()),
                (name: "lightDirection", kind: Vector3()),
                (name: "cameraPosition", kind: Vector3()),
                (name: "lightIntensity", kind: Float()),
                (name: "shadowsEnabled", kind: Bool()),
                (name: "shadowBias", kind: Float()),
                (name: "softShadows", kind: Bool()),
                (name: "nearCascadeDraw", kind: Bool()),
                (name: "cascadeDistances", kind: FloatArray(value: [], max_len: 3)),
            ]),
            binding: 0,
        ),
    ],
)
