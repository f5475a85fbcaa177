// Projects a decal onto the G-buffer: drawn over the decal's bounding volume, it writes the
// diffuse and normal attachments where the scene lies inside the decal's unit cube. Only the
// volume's far faces are drawn: they cover every pixel of the volume once, also with the camera
// inside it, where drawing both sides would blend a translucent decal twice over itself.
(
    name: "Decal",
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: Some(Front),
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

out vec4 clipSpacePosition;

void main()
{
    clipSpacePosition = properties.worldViewProjection * vec4(vertexPosition, 1.0);
    gl_Position = clipSpacePosition;
}
"#,
            fragment_shader: r#"
in vec4 clipSpacePosition;

layout(location = 0) out vec4 outDiffuseMap;
layout(location = 1) out vec4 outNormalMap;

void main()
{
    vec2 screenPosition = clipSpacePosition.xy / clipSpacePosition.w;
    // Half a pixel over, so the read lands on the texel centre of the G-buffer pixel.
    vec2 screenTexCoord = (vec2(1.0) + screenPosition) / 2.0 + vec2(0.5) / properties.resolution;

    uvec4 maskIndex = texture(decalMask, screenTexCoord);
    bool otherLayer = maskIndex.r != properties.layerIndex;
    if (otherLayer)
    {
        discard;
    }

    float depth = texture(sceneDepth, screenTexCoord).r;
    vec3 sceneWorldPosition = S_UnProject(vec3(screenTexCoord, depth), properties.invViewProj);
    vec3 decalSpacePosition = (properties.invWorldDecal * vec4(sceneWorldPosition, 1.0)).xyz;

    // Outside the decal's unit cube the scene point is not covered.
    vec3 inside = vec3(0.5) - abs(decalSpacePosition);
    bool outside = inside.x < 0.0 || inside.y < 0.0 || inside.z < 0.0;
    if (outside)
    {
        discard;
    }

    // The lanes discarded above still sample beside the kept ones; far outside the box their
    // coordinates run to the hundreds, and a software rasteriser's anisotropic filter spends
    // minutes on such a footprint. Kept lanes lie in [0, 1] and do not change.
    vec2 decalTexCoord = clamp(decalSpacePosition.xz + 0.5, -1.0, 2.0);
#ifdef GL_ARB_derivative_control
    // A 2 x 2 quad of discarded fragments reads both textures at one point, which a software
    // rasteriser filters at once; its footprint over the box's edges costs it most of the pass.
    // A read's footprint comes from its own quad alone, so a quad that keeps any fragment reads
    // as before. The fine differences of the flag tell whether all four of a quad are gone: its
    // own, its row's and column's neighbours', and the diagonal one's through the difference
    // of the differences.
    float gone = otherLayer || outside ? 1.0 : 0.0;
    float goneAcross = dFdxFine(gone);
    float goneDown = dFdyFine(gone);
    float goneDiagonally = dFdyFine(goneAcross);
    if (gone == 1.0 && goneAcross == 0.0 && goneDown == 0.0 && goneDiagonally == 0.0)
    {
        decalTexCoord = vec2(0.5);
    }
#endif
    outDiffuseMap = properties.color * texture(diffuseTexture, decalTexCoord);

    vec3 fragmentTangent = dFdx(sceneWorldPosition);
    vec3 fragmentBinormal = dFdy(sceneWorldPosition);
    vec3 fragmentNormal = cross(fragmentTangent, fragmentBinormal);
    mat3 tangentToWorld = mat3(normalize(fragmentTangent), normalize(fragmentBinormal), normalize(fragmentNormal));

    vec3 rawNormal = (texture(normalTexture, decalTexCoord) * 2.0 - 1.0).xyz;
    vec3 worldSpaceNormal = tangentToWorld * rawNormal;
    outNormalMap = vec4(worldSpaceNormal * 0.5 + 0.5, outDiffuseMap.a);
}
"#,
        ),
    ],
    resources: [
        (name: "sceneDepth", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "decalMask", kind: Texture(kind: USampler2D, fallback: White), binding: 3),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "invWorldDecal", kind: Matrix4()),
                (name: "resolution", kind: Vector2()),
                (name: "color", kind: Vector4()),
                (name: "layerIndex", kind: UInt()),
            ]),
            binding: 0,
        ),
    ],
)
