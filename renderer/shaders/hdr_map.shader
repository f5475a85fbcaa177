// Tone mapping of the HDR frame with bloom, barrel distortion and colour grading.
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

    vec4 hdrColor = texture(hdrSampler, uv) + texture(bloomSampler, uv);
    if (k > 0.0)
    {
        // Colour fringes towards the edges, then vignetting.
        vec2 d = (uv - 0.5) * 0.0035 * r2;
        hdrColor.r = texture(hdrSampler, uv + d).r + texture(bloomSampler, uv + d).r;
        hdrColor.b = texture(hdrSampler, uv - d).b + texture(bloomSampler, uv - d).b;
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
    ],
    resources: [
        (name: "hdrSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "lumSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "bloomSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "colorMapSampler", kind: Texture(kind: Sampler3D, fallback: White), binding: 3),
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
            ]),
            binding: 0,
        ),
    ],
)
