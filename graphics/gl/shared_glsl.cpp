// The engine's shared GLSL functions. Every stage gets them in front of its own code, so a
// shader calls S_ functions without declaring them.
#include "graphics/gl/program.hpp"

namespace tesmo::gl {

// Two adjacent raw literals join into one GLSL text of lighting, shadow, parallax, texture-fetch
// and colour helpers. GLSL wants a function declared before its call, so callees stand above their
// callers: S_SolveQuadraticEq before S_RaySphereIntersection, S_Project before S_SpotShadowFactor.
// S_PBR_CalculateLight combines the GGX, Smith and Fresnel terms and adds 0.001 to the
// denominator, which would otherwise reach zero at grazing angles. S_FetchMatrix reads four
// neighbouring texels of one row from texel 4 * index, so the texture's width must be a multiple
// of 4: at width 8, index 3 starts at (4, 1). S_FetchBlendShapeOffsets likewise needs a multiple
// of 3.
const std::string_view SHARED_GLSL = R"glsl(// Shared functions for all shaders in the engine. Contents of this
// file will be *automatically* included in all shaders!

// Gathers and fine derivatives where the desktop driver has them: a shader tests
// GL_ARB_texture_gather or GL_ARB_derivative_control and keeps a form without. The directives
// must come before any other token, so they stand first; GLSL ES 3.0 has neither extension.
#ifndef GL_ES
#extension GL_ARB_texture_gather : enable
#extension GL_ARB_derivative_control : enable
#endif

const float PI = 3.14159;

bool S_SolveQuadraticEq(float a, float b, float c, out float minT, out float maxT)
{
    float discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0)
    {
        minT = 0.0;
        maxT = 0.0;
        return false;
    }
    float root = sqrt(discriminant);
    float t0 = (-b - root) / (2.0 * a);
    float t1 = (-b + root) / (2.0 * a);
    minT = min(t0, t1);
    maxT = max(t0, t1);
    return true;
}

float S_LightDistanceAttenuation(float distance, float radius)
{
    return clamp(1.0 - (distance * distance) / (radius * radius), 0.0, 1.0);
}

vec3 S_Project(vec3 worldPosition, mat4 matrix)
{
    vec4 screenPos = matrix * vec4(worldPosition, 1.0);
    screenPos.xyz /= screenPos.w;
    return screenPos.xyz * 0.5 + 0.5;
}

vec3 S_UnProject(vec3 screenPos, mat4 matrix)
{
    vec4 clipSpacePos = vec4(screenPos * 2.0 - 1.0, 1.0);
    vec4 position = matrix * clipSpacePos;
    return position.xyz / position.w;
}

float S_DistributionGGX(vec3 N, vec3 H, float roughness)
{
    float a = roughness * roughness;
    float a2 = a * a;
    float NdotH = max(dot(N, H), 0.0);
    float NdotH2 = NdotH * NdotH;
    float denom = NdotH2 * (a2 - 1.0) + 1.0;
    return a2 / (PI * denom * denom);
}

float S_GeometrySchlickGGX(float NdotV, float roughness)
{
    float r = roughness + 1.0;
    float k = (r * r) / 8.0;
    return NdotV / (NdotV * (1.0 - k) + k);
}

float S_GeometrySmith(vec3 N, vec3 V, vec3 L, float roughness)
{
    float NdotV = max(dot(N, V), 0.0);
    float NdotL = max(dot(N, L), 0.0);
    return S_GeometrySchlickGGX(NdotV, roughness) * S_GeometrySchlickGGX(NdotL, roughness);
}

vec3 S_FresnelSchlick(float cosTheta, vec3 F0)
{
    return F0 + (1.0 - F0) * pow(max(1.0 - cosTheta, 0.0), 5.0);
}

vec3 S_FresnelSchlickRoughness(float cosTheta, vec3 F0, float roughness)
{
    return F0 + (max(vec3(1.0 - roughness), F0) - F0) * pow(1.0 - cosTheta, 5.0);
}

struct TPBRContext
{
    vec3 lightColor;
    vec3 viewVector;
    vec3 fragmentToLight;
    vec3 fragmentNormal;
    float metallic;
    float roughness;
    vec3 albedo;
};

vec3 S_PBR_CalculateLight(TPBRContext ctx)
{
    vec3 F0 = mix(vec3(0.04), ctx.albedo, ctx.metallic);
    vec3 N = ctx.fragmentNormal;
    vec3 V = ctx.viewVector;
    vec3 L = ctx.fragmentToLight;
    vec3 H = normalize(V + L);

    float NDF = S_DistributionGGX(N, H, ctx.roughness);
    float G = S_GeometrySmith(N, V, L, ctx.roughness);
    vec3 F = S_FresnelSchlick(max(dot(H, V), 0.0), F0);

    float NdotL = max(dot(N, L), 0.0);
    vec3 numerator = NDF * G * F;
    float denominator = 4.0 * max(dot(N, V), 0.0) * NdotL + 0.001;
    vec3 specular = numerator / denominator;

    vec3 kD = (vec3(1.0) - F) * (1.0 - ctx.metallic);
    return (kD * ctx.albedo / PI + specular) * ctx.lightColor * NdotL;
}

float S_InScatter(vec3 start, vec3 dir, vec3 lightPos, float d)
{
    vec3 q = start - lightPos;
    float b = dot(dir, q);
    float c = dot(q, q);
    float s = 1.0 / sqrt(c - b * b);
    return s * (atan((d + b) * s) - atan(b * s));
}

vec3 S_RayleighScatter(vec3 start, vec3 dir, vec3 lightPos, float d)
{
    return vec3(0.55, 0.75, 1.0) * S_InScatter(start, dir, lightPos, d);
}

bool S_RaySphereIntersection(vec3 origin, vec3 dir, vec3 center, float radius, out float minT, out float maxT)
{
    vec3 d = origin - center;
    float a = dot(dir, dir);
    float b = 2.0 * dot(dir, d);
    float c = dot(d, d) - radius * radius;
    return S_SolveQuadraticEq(a, b, c, minT, maxT);
}

const vec3 S_PointShadowOffsets[20] = vec3[20](
    vec3(1.0, 1.0, 1.0), vec3(1.0, -1.0, 1.0), vec3(-1.0, -1.0, 1.0), vec3(-1.0, 1.0, 1.0),
    vec3(1.0, 1.0, -1.0), vec3(1.0, -1.0, -1.0), vec3(-1.0, -1.0, -1.0), vec3(-1.0, 1.0, -1.0),
    vec3(1.0, 1.0, 0.0), vec3(1.0, -1.0, 0.0), vec3(-1.0, -1.0, 0.0), vec3(-1.0, 1.0, 0.0),
    vec3(1.0, 0.0, 1.0), vec3(-1.0, 0.0, 1.0), vec3(1.0, 0.0, -1.0), vec3(-1.0, 0.0, -1.0),
    vec3(0.0, 1.0, 1.0), vec3(0.0, -1.0, 1.0), vec3(0.0, -1.0, -1.0), vec3(0.0, 1.0, -1.0)
);
)glsl"
// The shadow functions follow in a second literal: one raw literal may not exceed the length a
// compiler must accept.
R"glsl(
float S_PointShadow(bool shadowsEnabled, bool softShadows, float fragmentDistance, float shadowBias, vec3 toLight, in samplerCube shadowMap)
{
    if (!shadowsEnabled)
    {
        return 1.0;
    }
    float biasedDistance = fragmentDistance - shadowBias;
    if (softShadows)
    {
        const float diskRadius = 0.0025;
        float inShadow = 0.0;
        for (int i = 0; i < 20; ++i)
        {
            float shadowDistance = texture(shadowMap, -toLight + S_PointShadowOffsets[i] * diskRadius).r;
            if (biasedDistance > shadowDistance)
            {
                inShadow += 1.0;
            }
        }
        return clamp(1.0 - inShadow / 20.0, 0.0, 1.0);
    }
    float shadowDistance = texture(shadowMap, -toLight).r;
    return biasedDistance > shadowDistance ? 0.0 : 1.0;
}

float S_SpotShadowFactor(bool shadowsEnabled, bool softShadows, float shadowBias, vec3 fragmentPosition, mat4 lightViewProjMatrix, float shadowMapInvSize, in sampler2D spotShadowTexture)
{
    if (!shadowsEnabled)
    {
        return 1.0;
    }
    vec3 lightSpacePosition = S_Project(fragmentPosition, lightViewProjMatrix);
    float biasedLightSpaceFragmentDepth = lightSpacePosition.z - shadowBias;
    if (softShadows)
    {
        // The soft kernel is 9 x 9 nearest taps half a texel (shadowMapInvSize is one texel of
        // the map) apart, two texels each way. They land on the 5 x 5 texels around the
        // fragment's own: along each axis every texel is hit twice, but for the one at the end
        // that the fragment's half of its texel looks away from, which is hit once. So each
        // texel is read once, with that weight.
        ivec2 size = textureSize(spotShadowTexture, 0);
        vec2 texel = lightSpacePosition.xy * vec2(size);
        vec2 base = floor(texel);
        bvec2 upperHalf = greaterThanEqual(texel - base, vec2(0.5));
        ivec2 origin = ivec2(base);
        float accumulator = 0.0;
        for (int y = -2; y <= 2; ++y)
        {
            float weightY = (y == 2 && !upperHalf.y) || (y == -2 && upperHalf.y) ? 1.0 : 2.0;
            for (int x = -2; x <= 2; ++x)
            {
                float weightX = (x == 2 && !upperHalf.x) || (x == -2 && upperHalf.x) ? 1.0 : 2.0;
                ivec2 at = clamp(origin + ivec2(x, y), ivec2(0), size - 1);
                if (biasedLightSpaceFragmentDepth > texelFetch(spotShadowTexture, at, 0).r)
                {
                    accumulator += weightX * weightY;
                }
            }
        }
        return clamp(1.0 - accumulator / 81.0, 0.0, 1.0);
    }
    return biasedLightSpaceFragmentDepth > texture(spotShadowTexture, lightSpacePosition.xy).r ? 0.0 : 1.0;
}

float Internal_FetchHeight(in sampler2D heightTexture, vec2 texCoords, float center)
{
    return clamp(texture(heightTexture, texCoords).r - center, 0.0, 1.0);
}

vec2 S_ComputeParallaxTextureCoordinates(in sampler2D heightTexture, vec3 eyeVec, vec2 texCoords, float center, float scale)
{
    const float minLayers = 8.0;
    const float maxLayers = 15.0;
    const int maxIterations = 15;
    float t = abs(eyeVec.z);
    float numLayers = mix(maxLayers, minLayers, t);
    float layerDepth = 1.0 / numLayers;
    vec2 deltaTexCoords = scale * eyeVec.xy / numLayers;

    vec2 currentTexCoords = texCoords;
    float currentLayerDepth = 0.0;
    float currentHeight = Internal_FetchHeight(heightTexture, currentTexCoords, center);
    for (int i = 0; i < maxIterations; ++i)
    {
        if (currentLayerDepth >= currentHeight)
        {
            break;
        }
        currentTexCoords -= deltaTexCoords;
        currentHeight = Internal_FetchHeight(heightTexture, currentTexCoords, center);
        currentLayerDepth += layerDepth;
    }

    vec2 prevTexCoords = currentTexCoords + deltaTexCoords;
    float afterDepth = currentHeight - currentLayerDepth;
    float beforeDepth = Internal_FetchHeight(heightTexture, prevTexCoords, center) - currentLayerDepth + layerDepth;
    float weight = afterDepth / (afterDepth - beforeDepth);
    return prevTexCoords * weight + currentTexCoords * (1.0 - weight);
}

vec4 S_LinearToSRGB(vec4 color)
{
    vec3 a = 12.92 * color.rgb;
    vec3 b = 1.055 * pow(color.rgb, vec3(1.0 / 2.4)) - 0.055;
    vec3 c = step(vec3(0.0031308), color.rgb);
    return vec4(mix(a, b, c), color.a);
}

vec4 S_SRGBToLinear(vec4 color)
{
    vec3 a = color.rgb / 12.92;
    vec3 b = pow((color.rgb + 0.055) / 1.055, vec3(2.4));
    vec3 c = step(vec3(0.04045), color.rgb);
    return vec4(mix(a, b, c), color.a);
}

float S_Luminance(vec3 x)
{
    return dot(x, vec3(0.2125, 0.7154, 0.0721));
}

ivec2 S_LinearIndexToPosition(int index, int textureWidth)
{
    return ivec2(index % textureWidth, index / textureWidth);
}

mat4 S_FetchMatrix(in sampler2D storage, int index)
{
    int textureWidth = textureSize(storage, 0).x;
    ivec2 pos = S_LinearIndexToPosition(4 * index, textureWidth);
    vec4 col1 = texelFetch(storage, pos, 0);
    vec4 col2 = texelFetch(storage, ivec2(pos.x + 1, pos.y), 0);
    vec4 col3 = texelFetch(storage, ivec2(pos.x + 2, pos.y), 0);
    vec4 col4 = texelFetch(storage, ivec2(pos.x + 3, pos.y), 0);
    return mat4(col1, col2, col3, col4);
}

struct TBlendShapeOffsets
{
    vec3 position;
    vec3 normal;
    vec3 tangent;
};

TBlendShapeOffsets S_FetchBlendShapeOffsets(in sampler3D storage, int vertexIndex, int blendShapeIndex)
{
    ivec3 size = textureSize(storage, 0);
    ivec2 pos = S_LinearIndexToPosition(3 * vertexIndex, size.x);
    TBlendShapeOffsets offsets;
    offsets.position = texelFetch(storage, ivec3(pos.x, pos.y, blendShapeIndex), 0).xyz;
    offsets.normal = texelFetch(storage, ivec3(pos.x + 1, pos.y, blendShapeIndex), 0).xyz;
    offsets.tangent = texelFetch(storage, ivec3(pos.x + 2, pos.y, blendShapeIndex), 0).xyz;
    return offsets;
}

vec2 S_RotateVec2(vec2 v, float angle)
{
    float c = cos(angle);
    float s = sin(angle);
    mat2 m = mat2(c, -s, s, c);
    return m * v;
}

vec3 S_ConvertRgbToXyz(vec3 rgb)
{
    return vec3(
        dot(rgb, vec3(0.4124564, 0.3575761, 0.1804375)),
        dot(rgb, vec3(0.2126729, 0.7151522, 0.0721750)),
        dot(rgb, vec3(0.0193339, 0.1191920, 0.9503041)));
}

// The bloom's block quads: a quad per block of `blockSize` x `blockSize` pixels of a target of
// `targetSize` (the last ones cut at its edge), each corner as its block and its corner, two whole
// numbers each, window coordinates from the bottom left. The corner's texture coordinates over
// the target:
vec2 S_BlockCornerTexCoord(vec4 blockCorner, vec2 targetSize, float blockSize)
{
    return min((blockCorner.xy + blockCorner.zw) * blockSize, targetSize) / targetSize;
}

// The corner's clip position where the block's texel of `marks` is not zero; else a point beyond
// the clip volume, so that the block's quad makes no fragment.
vec4 S_MarkedBlockCorner(vec4 blockCorner, vec2 texCoord, sampler2D marks)
{
    bool live = texelFetch(marks, ivec2(blockCorner.xy), 0).r != 0.0;
    return live ? vec4(texCoord * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}

vec3 S_ConvertXyzToRgb(vec3 xyz)
{
    return vec3(
        dot(xyz, vec3(3.2404542, -1.5371385, -0.4985314)),
        dot(xyz, vec3(-0.9692660, 1.8760108, 0.0415560)),
        dot(xyz, vec3(0.0556434, -0.2040259, 1.0572252)));
}

vec3 S_ConvertXyzToYxy(vec3 xyz)
{
    float inv = 1.0 / dot(xyz, vec3(1.0));
    return vec3(xyz.y, xyz.x * inv, xyz.y * inv);
}

vec3 S_ConvertYxyToXyz(vec3 Yxy)
{
    vec3 xyz;
    xyz.x = Yxy.x * Yxy.y / Yxy.z;
    xyz.y = Yxy.x;
    xyz.z = Yxy.x * (1.0 - Yxy.y - Yxy.z) / Yxy.z;
    return xyz;
}

vec3 S_ConvertRgbToYxy(vec3 rgb)
{
    return S_ConvertXyzToYxy(S_ConvertRgbToXyz(rgb));
}

vec3 S_ConvertYxyToRgb(vec3 Yxy)
{
    return S_ConvertXyzToRgb(S_ConvertYxyToXyz(Yxy));
}
)glsl";

}  // namespace tesmo::gl
