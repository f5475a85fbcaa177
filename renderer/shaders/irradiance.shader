// Diffuse irradiance of an environment map.
(
    name: "IrradianceShader",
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

out vec3 direction;

void main()
{
    direction = vertexPosition;
    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
}
"#,
            fragment_shader: r#"
in vec3 direction;

out vec4 FragColor;

void main()
{
    vec3 N = normalize(direction);
    // Straight up or down the usual up vector is parallel to N and gives no frame.
    vec3 up = abs(N.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
    vec3 right = normalize(cross(up, N));
    up = normalize(cross(N, right));

    vec3 irradiance = vec3(0.0);
    float sampleCount = 0.0;
    for (float phi = 0.0; phi < 2.0 * PI; phi += 0.1)
    {
        for (float theta = 0.0; theta < 0.5 * PI; theta += 0.1)
        {
            vec3 sampleDirection = sin(theta) * cos(phi) * right + sin(theta) * sin(phi) * up + cos(theta) * N;
            irradiance += texture(environmentMap, sampleDirection).rgb * cos(theta) * sin(theta);
            sampleCount += 1.0;
        }
    }
    FragColor = vec4(PI * irradiance / sampleCount, 1.0);
}
"#,
        ),
    ],
    resources: [
        (name: "environmentMap", kind: Texture(kind: SamplerCube, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
            ]),
            binding: 0,
        ),
    ],
)
