// Single scattering inside a point light's sphere, added over the pixels its volume marked.
(
    name: "PointVolumetric",
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: Some(StencilFunc(func: Equal, ref_value: 0xFF, mask: 0xFFFF_FFFF)),
                depth_test: None,
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: One, dfactor: One, alpha_sfactor: One, alpha_dfactor: One),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Zero, write_mask: 0xFFFF_FFFF),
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

void main()
{
    // The view ray from the eye, the origin of view space, to the scene point.
    vec3 fragmentPosition = S_UnProject(vec3(texCoord, texture(depthSampler, texCoord).r), properties.invProj);
    float fragmentDepth = length(fragmentPosition);
    vec3 viewDirection = fragmentPosition / fragmentDepth;
    vec3 lightPosition = properties.lightPosition;
    vec3 scatter = vec3(0.0);

    float minT;
    float maxT;
    if (S_RaySphereIntersection(vec3(0.0), viewDirection, lightPosition, properties.lightRadius, minT, maxT)
        && (minT > 0.0 || fragmentDepth > minT))
    {
        minT = max(minT, 0.0);
        maxT = clamp(maxT, 0.0, fragmentDepth);
        scatter = properties.scatterFactor
            * S_InScatter(viewDirection * minT, viewDirection, lightPosition, maxT - minT);
    }

    FragColor = vec4(properties.lightColor * pow(clamp(properties.intensity * scatter, 0.0, 1.0), vec3(2.2)), 1.0);
}
"#,
        ),
    ],
    resources: [
        (name: "depthSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invProj", kind: Matrix4()),
                (name: "lightPosition", kind: Vector3()),
                (name: "lightColor", kind: Vector3()),
                (name: "scatterFactor", kind: Vector3()),
                (name: "intensity", kind: Float()),
                (name: "lightRadius", kind: Float()),
            ]),
            binding: 0,
        ),
    ],
)
