// Single scattering inside a spot light's cone, added over the pixels its volume marked.
(
    name: "SpotVolumetric",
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

    // Ray against the cone with its apex at the light and its axis into the lit region.
    vec3 axis = properties.lightDirection;
    float sqrConeAngleCos = properties.coneAngleCos * properties.coneAngleCos;
    vec3 CO = -lightPosition;
    float DdotV = dot(viewDirection, axis);
    float COdotV = dot(CO, axis);
    float a = DdotV * DdotV - sqrConeAngleCos;
    float b = 2.0 * (DdotV * COdotV - dot(viewDirection, CO) * sqrConeAngleCos);
    float c = COdotV * COdotV - dot(CO, CO) * sqrConeAngleCos;

    float minT;
    float maxT;
    if (S_SolveQuadraticEq(a, b, c, minT, maxT))
    {
        float dt1 = dot(minT * viewDirection - lightPosition, axis);
        float dt2 = dot(maxT * viewDirection - lightPosition, axis);
        if ((dt1 > 0.0 || dt2 > 0.0) && (minT > 0.0 || fragmentDepth > minT))
        {
            // A hit with dt < 0 lies on the mirrored cone behind the apex.
            if (dt1 > 0.0 && dt2 < 0.0)
            {
                maxT = minT;
                minT = 0.0;
            }
            else if (dt1 < 0.0 && dt2 > 0.0)
            {
                minT = maxT;
                maxT = fragmentDepth;
            }
            minT = max(minT, 0.0);
            maxT = clamp(maxT, 0.0, fragmentDepth);
            scatter = properties.scatterFactor
                * S_InScatter(viewDirection * minT, viewDirection, lightPosition, maxT - minT);
        }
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
                (name: "lightDirection", kind: Vector3()),
                (name: "lightColor", kind: Vector3()),
                (name: "scatterFactor", kind: Vector3()),
                (name: "intensity", kind: Float()),
                (name: "coneAngleCos", kind: Float()),
            ]),
            binding: 0,
        ),
    ],
)
