// Screen-space ambient occlusion: 1 where nothing around the pixel lies in front of the
// kernel's samples, towards 0 where they are hidden.
(
    name: "SSAO",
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

out float finalOcclusion;

vec3 GetViewSpacePosition(vec2 screenCoord)
{
    return S_UnProject(vec3(screenCoord, texture(depthSampler, screenCoord).r), properties.inverseProjectionMatrix);
}

// One sample of the kernel, spelled out for each index: a software rasteriser runs a loop over
// `properties.kernel[i]` as a gather of the array element per fragment, where a constant index
// is one load of the uniform.
// Where both matrices are a plain perspective (see SsaoRenderer::render: every entry left out
// below is an exact zero), the terms left out are products with zero, and dropping them from a
// sum leaves it as it was, so a sample's offset and depth come out the same from fewer products.
// Only a zero's sign may differ, where nothing downstream tells the two apart. The one case a
// zero term did matter, a clip x or y that is not finite (which makes the full product NaN, and
// a NaN depth adds nothing), is tested as such.
#define OCCLUSION_SAMPLE(i) \
    { \
        vec3 samplePoint = fragmentPosition + basis * properties.kernel[i] * properties.radius; \
        if (properties.plainPerspective) \
        { \
            mat4 P = properties.projectionMatrix; \
            mat4 I = properties.inverseProjectionMatrix; \
            vec2 offset = vec2(P[0][0] * samplePoint.x, P[1][1] * samplePoint.y); \
            offset /= P[2][3] * samplePoint.z; \
            offset = offset * 0.5 + 0.5; \
            vec3 clip = vec3(offset, texture(depthSampler, offset).r) * 2.0 - 1.0; \
            float depth = I[3][2] / (I[2][3] * clip.z + I[3][3]); \
            bool finite = abs(clip.x) <= 3.40282347e38 && abs(clip.y) <= 3.40282347e38; \
            float rangeCheck = smoothstep(0.0, 1.0, properties.radius / abs(fragmentPosition.z - depth)); \
            if (finite && depth > samplePoint.z + 0.04) \
            { \
                occlusion += rangeCheck; \
            } \
        } \
        else \
        { \
            vec4 offset = properties.projectionMatrix * vec4(samplePoint, 1.0); \
            offset.xy /= offset.w; \
            offset.xy = offset.xy * 0.5 + 0.5; \
            vec3 position = GetViewSpacePosition(offset.xy); \
            float rangeCheck = smoothstep(0.0, 1.0, properties.radius / abs(fragmentPosition.z - position.z)); \
            if (position.z > samplePoint.z + 0.04) \
            { \
                occlusion += rangeCheck; \
            } \
        } \
    }

void main()
{
    vec3 fragmentPosition = GetViewSpacePosition(texCoord);
    vec3 worldSpaceNormal = texture(normalSampler, texCoord).xyz * 2.0 - 1.0;
    vec3 viewSpaceNormal = normalize(properties.viewMatrix * worldSpaceNormal);
    vec3 randomVector = normalize(texture(noiseSampler, texCoord * properties.noiseScale).xyz * 2.0 - 1.0);

    vec3 tangent = normalize(randomVector - viewSpaceNormal * dot(randomVector, viewSpaceNormal));
    vec3 bitangent = normalize(cross(viewSpaceNormal, tangent));
    mat3 basis = mat3(tangent, bitangent, viewSpaceNormal);

    // The 32 samples of the kernel, in order.
    float occlusion = 0.0;
    OCCLUSION_SAMPLE(0) OCCLUSION_SAMPLE(1) OCCLUSION_SAMPLE(2) OCCLUSION_SAMPLE(3)
    OCCLUSION_SAMPLE(4) OCCLUSION_SAMPLE(5) OCCLUSION_SAMPLE(6) OCCLUSION_SAMPLE(7)
    OCCLUSION_SAMPLE(8) OCCLUSION_SAMPLE(9) OCCLUSION_SAMPLE(10) OCCLUSION_SAMPLE(11)
    OCCLUSION_SAMPLE(12) OCCLUSION_SAMPLE(13) OCCLUSION_SAMPLE(14) OCCLUSION_SAMPLE(15)
    OCCLUSION_SAMPLE(16) OCCLUSION_SAMPLE(17) OCCLUSION_SAMPLE(18) OCCLUSION_SAMPLE(19)
    OCCLUSION_SAMPLE(20) OCCLUSION_SAMPLE(21) OCCLUSION_SAMPLE(22) OCCLUSION_SAMPLE(23)
    OCCLUSION_SAMPLE(24) OCCLUSION_SAMPLE(25) OCCLUSION_SAMPLE(26) OCCLUSION_SAMPLE(27)
    OCCLUSION_SAMPLE(28) OCCLUSION_SAMPLE(29) OCCLUSION_SAMPLE(30) OCCLUSION_SAMPLE(31)

    finalOcclusion = 1.0 - occlusion / 32.0;
}
"#,
        ),
    ],
    resources: [
        (name: "depthSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "normalSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "noiseSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "inverseProjectionMatrix", kind: Matrix4()),
                (name: "projectionMatrix", kind: Matrix4()),
                (name: "kernel", kind: Vector3Array(value: [], max_len: 32)),
                (name: "noiseScale", kind: Vector2()),
                (name: "viewMatrix", kind: Matrix3()),
                (name: "radius", kind: Float()),
                (name: "plainPerspective", kind: Bool()),
            ]),
            binding: 0,
        ),
    ],
)
