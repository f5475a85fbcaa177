// A point light over the pixels its volume marked in the stencil, which it resets to zero.
(
    name: "DeferredPointLight",
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: Some(StencilFunc(func: NotEqual, ref_value: 0, mask: 0xFFFF_FFFF)),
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
    vec3 material = texture(materialTexture, texCoord).rgb;
    vec3 fragmentPosition = S_UnProject(vec3(texCoord, texture(depthTexture, texCoord).r), properties.invViewProj);
    vec4 diffuseColor = texture(colorTexture, texCoord);

    vec3 fragmentToLight = properties.lightPos - fragmentPosition;
    float lightDistance = length(fragmentToLight);
    fragmentToLight /= lightDistance;

    TPBRContext ctx;
    ctx.albedo = S_SRGBToLinear(diffuseColor).rgb;
    ctx.fragmentToLight = fragmentToLight;
    ctx.fragmentNormal = normalize(texture(normalTexture, texCoord).xyz * 2.0 - 1.0);
    ctx.lightColor = properties.lightColor.rgb;
    ctx.metallic = material.r;
    ctx.roughness = material.g;
    ctx.viewVector = normalize(properties.cameraPosition - fragmentPosition);
    vec3 lighting = S_PBR_CalculateLight(ctx);

    float distanceAttenuation = S_LightDistanceAttenuation(lightDistance, properties.lightRadius);

    // Seen from the light, a surface that turns away spans more distance across one texel of the
    // cube face (and the soft kernel's spread) than the bias covers, and would shadow itself in
    // stripes. The receiver is lifted along its normal by that span times the sine of its turn,
    // which keeps the bias for what it is for: the precision of the stored distances.
    float facing = clamp(dot(ctx.fragmentNormal, fragmentToLight), 0.0, 1.0);
    float texelAngle = 2.0 / float(textureSize(pointShadowTexture, 0).x);
    float spread = texelAngle + (properties.softShadows ? 0.0043302 : 0.0);
    vec3 receiver = fragmentPosition + ctx.fragmentNormal * (lightDistance * spread * sqrt(1.0 - facing * facing));
    vec3 receiverToLight = properties.lightPos - receiver;
    float receiverDistance = length(receiverToLight);
    float shadow = S_PointShadow(properties.shadowsEnabled, properties.softShadows, receiverDistance, properties.shadowBias,
                                 receiverToLight / receiverDistance, pointShadowTexture);
    float finalShadow = mix(1.0, shadow, properties.shadowAlpha);

    FragColor = vec4(properties.lightIntensity * distanceAttenuation * finalShadow * lighting, diffuseColor.a);
}
"#,
        ),
    ],
    resources: [
        (name: "depthTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "colorTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "materialTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "pointShadowTexture", kind: Texture(kind: SamplerCube, fallback: White), binding: 4),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "lightColor", kind: Vector4()),
                (name: "lightPos", kind: Vector3()),
                (name: "cameraPosition", kind: Vector3()),
                (name: "lightRadius", kind: Float()),
                (name: "shadowBias", kind: Float()),
                (name: "lightIntensity", kind: Float()),
                (name: "shadowAlpha", kind: Float()),
                (name: "softShadows", kind: Bool()),
                (name: "shadowsEnabled", kind: Bool()),
            ]),
            binding: 0,
        ),
    ],
)
