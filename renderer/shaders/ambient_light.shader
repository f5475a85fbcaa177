// Ambient and image-based light with ambient occlusion, plus the baked and emitted light.
(
    name: "AmbientLight",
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
                    func: BlendFunc(sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha, alpha_sfactor: SrcAlpha, alpha_dfactor: OneMinusSrcAlpha),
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
    // On the far plane, where the frame matrix puts it: with the depth test "greater" the quad
    // passes only where the G-buffer drew a surface, nearer than the far plane.
    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
}
"#,
            fragment_shader: r#"
in vec2 texCoord;

out vec4 FragColor;

void main()
{
    vec3 fragmentPosition = S_UnProject(vec3(texCoord, texture(depthTexture, texCoord).r), properties.invViewProj);
    vec4 albedo = S_SRGBToLinear(texture(diffuseTexture, texCoord));
    vec3 N = normalize(texture(normalTexture, texCoord).xyz * 2.0 - 1.0);

    vec3 material = texture(materialTexture, texCoord).rgb;
    float metallic = material.r;
    float roughness = material.g;
    float materialOcclusion = material.b;

    vec3 V = normalize(properties.cameraPosition - fragmentPosition);
    vec3 R = reflect(-V, N);
    float cosViewAngle = max(dot(N, V), 0.0);

    float specularMip = roughness * (floor(log2(float(textureSize(prefilteredSpecularMap, 0).x))) + 1.0);
    vec3 reflection = properties.skyboxLighting
        ? S_SRGBToLinear(textureLod(prefilteredSpecularMap, R, specularMip)).rgb
        : properties.ambientColor.rgb;

    vec3 F0 = mix(vec3(0.04), albedo.rgb, metallic);
    vec3 F = S_FresnelSchlickRoughness(cosViewAngle, F0, roughness);
    vec3 kD = (vec3(1.0) - F) * (1.0 - metallic);

    vec2 environmentBrdf = texture(brdfLUT, vec2(cosViewAngle, roughness)).rg;
    vec3 specular = reflection * (F * environmentBrdf.x + environmentBrdf.y);

    float occlusion = texture(aoSampler, texCoord).r * materialOcclusion;
    vec4 baked = texture(bakedLightingTexture, texCoord);

    vec3 irradiance = S_SRGBToLinear(texture(irradianceMap, N)).rgb;
    vec3 diffuse = properties.environmentLightingBrightness
        * (properties.skyboxLighting ? irradiance : properties.ambientColor.rgb) * albedo.rgb;

    // Emission is added after the occlusion product: neither occlusion nor Fresnel darkens it.
    FragColor.rgb = (kD * diffuse + specular) * occlusion + baked.rgb * albedo.rgb;
    FragColor.a = baked.a;
}
"#,
        ),
    ],
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "aoSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "bakedLightingTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "depthTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 4),
        (name: "materialTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 5),
        (name: "prefilteredSpecularMap", kind: Texture(kind: SamplerCube, fallback: White), binding: 6),
        (name: "irradianceMap", kind: Texture(kind: SamplerCube, fallback: White), binding: 7),
        (name: "brdfLUT", kind: Texture(kind: Sampler2D, fallback: White), binding: 8),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "ambientColor", kind: Vector4()),
                (name: "cameraPosition", kind: Vector3()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "skyboxLighting", kind: Bool()),
                (name: "environmentLightingBrightness", kind: Float()),
            ]),
            binding: 0,
        ),
    ],
)
