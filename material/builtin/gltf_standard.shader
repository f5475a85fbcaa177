(
    name: "GLTFShader",
    passes: [
        (
            name: "GBuffer",
            draw_parameters: (
                cull_face: Some(Back),
                color_write: (
                    red: true,
                    green: true,
                    blue: true,
                    alpha: true,
                ),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: (
                    fail: Keep,
                    zfail: Keep,
                    zpass: Keep,
                    write_mask: 0xFFFF_FFFF,
                ),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec2 vertexTexCoord;
layout(location = 2) in vec3 vertexNormal;
layout(location = 3) in vec4 vertexTangent;
layout(location = 4) in vec4 boneWeights;
layout(location = 5) in vec4 boneIndices;
layout(location = 6) in vec2 vertexSecondTexCoord;

out vec3 position;
out vec3 normal;
out vec2 texCoord;
out vec3 tangent;
out vec3 binormal;
out vec2 secondTexCoord;

void main()
{
    vec4 localPosition = vec4(vertexPosition, 1.0);
    vec3 localNormal = vertexNormal;
    vec3 localTangent = vertexTangent.xyz;

    // Four weights per element of the weights array; never read past it.
    int blendShapesCount = min(tesmo_instanceData.blendShapesCount, 4 * tesmo_instanceData.blendShapesWeights.length());
    for (int i = 0; i < blendShapesCount; ++i)
    {
        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
        float weight = tesmo_instanceData.blendShapesWeights[i / 4][i % 4];
        localPosition.xyz += offsets.position * weight;
        localNormal += offsets.normal * weight;
        localTangent += offsets.tangent * weight;
    }

    if (tesmo_instanceData.useSkeletalAnimation)
    {
        vec4 skinnedPosition = vec4(0.0);
        vec3 skinnedNormal = vec3(0.0);
        vec3 skinnedTangent = vec3(0.0);
        for (int k = 0; k < 4; ++k)
        {
            // Bone numbers come from mesh data; keep them inside the matrix block.
            mat4 boneMatrix = tesmo_boneMatrices.matrices[clamp(int(boneIndices[k]), 0, tesmo_boneMatrices.matrices.length() - 1)];
            skinnedPosition += boneMatrix * localPosition * boneWeights[k];
            skinnedNormal += mat3(boneMatrix) * localNormal * boneWeights[k];
            skinnedTangent += mat3(boneMatrix) * localTangent * boneWeights[k];
        }
        localPosition = skinnedPosition;
        localNormal = skinnedNormal;
        localTangent = skinnedTangent;
    }

    mat3 normalMatrix = mat3(tesmo_instanceData.worldMatrix);
    normal = normalize(normalMatrix * localNormal);
    tangent = normalize(normalMatrix * localTangent);
    binormal = normalize(vertexTangent.w * cross(normal, tangent));
    position = vec3(tesmo_instanceData.worldMatrix * localPosition);
    texCoord = vertexTexCoord;
    secondTexCoord = vertexSecondTexCoord;
    gl_Position = tesmo_instanceData.worldViewProjection * localPosition;
}
"#,
            fragment_shader: r#"
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outAmbient;
layout(location = 3) out vec4 outMaterial;
layout(location = 4) out uint outDecalMask;

in vec3 position;
in vec3 normal;
in vec2 texCoord;
in vec3 tangent;
in vec3 binormal;
in vec2 secondTexCoord;

void main()
{
    mat3 tangentSpace = mat3(tangent, binormal, normal);
    vec2 scaledTexCoord = texCoord * properties.texCoordScale;

    vec2 tc;
    if (tesmo_graphicsSettings.usePOM)
    {
        vec3 toFragment = normalize(position - tesmo_cameraData.position);
        vec3 eyeVector = normalize(transpose(tangentSpace) * toFragment);
        tc = S_ComputeParallaxTextureCoordinates(heightTexture, eyeVector, scaledTexCoord, properties.parallaxCenter, properties.parallaxScale);
    }
    else
    {
        tc = scaledTexCoord;
    }

    outColor = properties.diffuseColor * texture(diffuseTexture, tc);
    if (outColor.a < 0.5)
    {
        discard;
    }
    outColor.a = 1.0;

    vec3 tangentNormal = normalize(texture(normalTexture, tc).xyz * 2.0 - 1.0);
    outNormal = vec4(normalize(tangentSpace * tangentNormal) * 0.5 + 0.5, 1.0);

    // glTF packs metallic into blue and roughness into green.
    vec4 metallicRoughness = texture(metallicRoughnessTexture, tc);
    outMaterial = vec4(properties.metallicFactor * metallicRoughness.b,
                       properties.roughnessFactor * metallicRoughness.g,
                       texture(aoTexture, tc).r,
                       1.0);

    vec3 emission = properties.emissionStrength * texture(emissionTexture, tc).rgb;
    outAmbient = vec4(emission + texture(lightmapTexture, secondTexCoord).rgb, 1.0);

    outDecalMask = properties.layerIndex;
}
"#,
        ),
        (
            name: "Forward",
            draw_parameters: (
                cull_face: Some(Back),
                color_write: (
                    red: true,
                    green: true,
                    blue: true,
                    alpha: true,
                ),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: Some((
                    func: (
                        sfactor: SrcAlpha,
                        dfactor: OneMinusSrcAlpha,
                        alpha_sfactor: SrcAlpha,
                        alpha_dfactor: OneMinusSrcAlpha,
                    ),
                    equation: (
                        rgb: Add,
                        alpha: Add,
                    ),
                )),
                stencil_op: (
                    fail: Keep,
                    zfail: Keep,
                    zpass: Keep,
                    write_mask: 0xFFFF_FFFF,
                ),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec2 vertexTexCoord;
layout(location = 4) in vec4 boneWeights;
layout(location = 5) in vec4 boneIndices;

out vec2 texCoord;

void main()
{
    vec4 localPosition = vec4(vertexPosition, 1.0);

    // Four weights per element of the weights array; never read past it.
    int blendShapesCount = min(tesmo_instanceData.blendShapesCount, 4 * tesmo_instanceData.blendShapesWeights.length());
    for (int i = 0; i < blendShapesCount; ++i)
    {
        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
        float weight = tesmo_instanceData.blendShapesWeights[i / 4][i % 4];
        localPosition.xyz += offsets.position * weight;
    }

    if (tesmo_instanceData.useSkeletalAnimation)
    {
        vec4 skinnedPosition = vec4(0.0);
        for (int k = 0; k < 4; ++k)
        {
            // Bone numbers come from mesh data; keep them inside the matrix block.
            mat4 boneMatrix = tesmo_boneMatrices.matrices[clamp(int(boneIndices[k]), 0, tesmo_boneMatrices.matrices.length() - 1)];
            skinnedPosition += boneMatrix * localPosition * boneWeights[k];
        }
        localPosition = skinnedPosition;
    }

    texCoord = vertexTexCoord;
    gl_Position = tesmo_instanceData.worldViewProjection * localPosition;
}
"#,
            fragment_shader: r#"
in vec2 texCoord;

out vec4 FragColor;

void main()
{
    FragColor = properties.diffuseColor * texture(diffuseTexture, texCoord);
}
"#,
        ),
        (
            name: "DirectionalShadow",
            draw_parameters: (
                cull_face: Some(Back),
                color_write: (
                    red: false,
                    green: false,
                    blue: false,
                    alpha: false,
                ),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: (
                    fail: Keep,
                    zfail: Keep,
                    zpass: Keep,
                    write_mask: 0xFFFF_FFFF,
                ),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec2 vertexTexCoord;
layout(location = 4) in vec4 boneWeights;
layout(location = 5) in vec4 boneIndices;

out vec2 texCoord;

void main()
{
    vec4 localPosition = vec4(vertexPosition, 1.0);

    // Four weights per element of the weights array; never read past it.
    int blendShapesCount = min(tesmo_instanceData.blendShapesCount, 4 * tesmo_instanceData.blendShapesWeights.length());
    for (int i = 0; i < blendShapesCount; ++i)
    {
        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
        float weight = tesmo_instanceData.blendShapesWeights[i / 4][i % 4];
        localPosition.xyz += offsets.position * weight;
    }

    if (tesmo_instanceData.useSkeletalAnimation)
    {
        vec4 skinnedPosition = vec4(0.0);
        for (int k = 0; k < 4; ++k)
        {
            // Bone numbers come from mesh data; keep them inside the matrix block.
            mat4 boneMatrix = tesmo_boneMatrices.matrices[clamp(int(boneIndices[k]), 0, tesmo_boneMatrices.matrices.length() - 1)];
            skinnedPosition += boneMatrix * localPosition * boneWeights[k];
        }
        localPosition = skinnedPosition;
    }

    texCoord = vertexTexCoord;
    gl_Position = tesmo_instanceData.worldViewProjection * localPosition;
}
"#,
            fragment_shader: r#"
in vec2 texCoord;

void main()
{
    if (texture(diffuseTexture, texCoord).a < 0.2)
    {
        discard;
    }
}
"#,
        ),
        (
            name: "SpotShadow",
            draw_parameters: (
                cull_face: Some(Back),
                color_write: (
                    red: false,
                    green: false,
                    blue: false,
                    alpha: false,
                ),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: (
                    fail: Keep,
                    zfail: Keep,
                    zpass: Keep,
                    write_mask: 0xFFFF_FFFF,
                ),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec2 vertexTexCoord;
layout(location = 4) in vec4 boneWeights;
layout(location = 5) in vec4 boneIndices;

out vec2 texCoord;

void main()
{
    vec4 localPosition = vec4(vertexPosition, 1.0);

    // Four weights per element of the weights array; never read past it.
    int blendShapesCount = min(tesmo_instanceData.blendShapesCount, 4 * tesmo_instanceData.blendShapesWeights.length());
    for (int i = 0; i < blendShapesCount; ++i)
    {
        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
        float weight = tesmo_instanceData.blendShapesWeights[i / 4][i % 4];
        localPosition.xyz += offsets.position * weight;
    }

    if (tesmo_instanceData.useSkeletalAnimation)
    {
        vec4 skinnedPosition = vec4(0.0);
        for (int k = 0; k < 4; ++k)
        {
            // Bone numbers come from mesh data; keep them inside the matrix block.
            mat4 boneMatrix = tesmo_boneMatrices.matrices[clamp(int(boneIndices[k]), 0, tesmo_boneMatrices.matrices.length() - 1)];
            skinnedPosition += boneMatrix * localPosition * boneWeights[k];
        }
        localPosition = skinnedPosition;
    }

    texCoord = vertexTexCoord;
    gl_Position = tesmo_instanceData.worldViewProjection * localPosition;
}
"#,
            fragment_shader: r#"
in vec2 texCoord;

void main()
{
    if (texture(diffuseTexture, texCoord).a < 0.2)
    {
        discard;
    }
}
"#,
        ),
        (
            name: "PointShadow",
            draw_parameters: (
                cull_face: Some(Back),
                color_write: (
                    red: true,
                    green: true,
                    blue: true,
                    alpha: true,
                ),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: (
                    fail: Keep,
                    zfail: Keep,
                    zpass: Keep,
                    write_mask: 0xFFFF_FFFF,
                ),
                scissor_box: None,
            ),
            vertex_shader: r#"
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec2 vertexTexCoord;
layout(location = 4) in vec4 boneWeights;
layout(location = 5) in vec4 boneIndices;

out vec2 texCoord;
out vec3 worldPosition;

void main()
{
    vec4 localPosition = vec4(vertexPosition, 1.0);

    // Four weights per element of the weights array; never read past it.
    int blendShapesCount = min(tesmo_instanceData.blendShapesCount, 4 * tesmo_instanceData.blendShapesWeights.length());
    for (int i = 0; i < blendShapesCount; ++i)
    {
        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
        float weight = tesmo_instanceData.blendShapesWeights[i / 4][i % 4];
        localPosition.xyz += offsets.position * weight;
    }

    if (tesmo_instanceData.useSkeletalAnimation)
    {
        vec4 skinnedPosition = vec4(0.0);
        for (int k = 0; k < 4; ++k)
        {
            // Bone numbers come from mesh data; keep them inside the matrix block.
            mat4 boneMatrix = tesmo_boneMatrices.matrices[clamp(int(boneIndices[k]), 0, tesmo_boneMatrices.matrices.length() - 1)];
            skinnedPosition += boneMatrix * localPosition * boneWeights[k];
        }
        localPosition = skinnedPosition;
    }

    texCoord = vertexTexCoord;
    worldPosition = vec3(tesmo_instanceData.worldMatrix * localPosition);
    gl_Position = tesmo_instanceData.worldViewProjection * localPosition;
}
"#,
            fragment_shader: r#"
in vec2 texCoord;
in vec3 worldPosition;

layout(location = 0) out float depth;

void main()
{
    if (texture(diffuseTexture, texCoord).a < 0.2)
    {
        discard;
    }
    depth = length(tesmo_lightData.lightPosition - worldPosition);
}
"#,
        ),
    ],
    resources: [
        (
            name: "diffuseTexture",
            kind: Texture(kind: Sampler2D, fallback: White),
            binding: 0,
        ),
        (
            name: "normalTexture",
            kind: Texture(kind: Sampler2D, fallback: Normal),
            binding: 1,
        ),
        (
            name: "metallicRoughnessTexture",
            kind: Texture(kind: Sampler2D, fallback: White),
            binding: 2,
        ),
        (
            name: "heightTexture",
            kind: Texture(kind: Sampler2D, fallback: Black),
            binding: 3,
        ),
        (
            name: "emissionTexture",
            kind: Texture(kind: Sampler2D, fallback: White),
            binding: 4,
        ),
        (
            name: "lightmapTexture",
            kind: Texture(kind: Sampler2D, fallback: Black),
            binding: 5,
        ),
        (
            name: "aoTexture",
            kind: Texture(kind: Sampler2D, fallback: White),
            binding: 6,
        ),
        (
            name: "blendShapesStorage",
            kind: Texture(kind: Sampler3D, fallback: Volume),
            binding: 7,
        ),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "texCoordScale", kind: Vector2(value: (1.0, 1.0))),
                (name: "layerIndex", kind: UInt(value: 0)),
                (name: "emissionStrength", kind: Vector3(value: (2.0, 2.0, 2.0))),
                (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
                (name: "parallaxCenter", kind: Float(value: 0.0)),
                (name: "parallaxScale", kind: Float(value: 0.08)),
                (name: "metallicFactor", kind: Float(value: 1.0)),
                (name: "roughnessFactor", kind: Float(value: 1.0)),
            ]),
            binding: 0,
        ),
        (
            name: "tesmo_instanceData",
            kind: PropertyGroup([
                // Autogenerated
            ]),
            binding: 1,
        ),
        (
            name: "tesmo_boneMatrices",
            kind: PropertyGroup([
                // Autogenerated
            ]),
            binding: 2,
        ),
        (
            name: "tesmo_graphicsSettings",
            kind: PropertyGroup([
                // Autogenerated
            ]),
            binding: 3,
        ),
        (
            name: "tesmo_cameraData",
            kind: PropertyGroup([
                // Autogenerated
            ]),
            binding: 4,
        ),
        (
            name: "tesmo_lightData",
            kind: PropertyGroup([
                // Autogenerated
            ]),
            binding: 5,
        ),
    ],
    disabled_passes: [],
)
