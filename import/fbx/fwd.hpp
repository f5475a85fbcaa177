// Forward declarations of the FBX import's public types.
#pragma once

#include <cstdint>

namespace tesmo {

// Lets other headers name the import's types by pointer, reference or handle without their
// definitions; each enum repeats its uint8_t base, which must agree with the defining header.
struct FbxError;
class FbxAttribute;
struct FbxNode;
struct FbxDocument;

struct FbxComponent;
struct FbxScene;
struct FbxModel;
struct FbxMaterial;
struct FbxTexture;
struct FbxVideo;
struct FbxLight;
struct FbxDeformer;
struct FbxSubDeformer;
struct FbxBlendShapeChannel;
struct FbxAnimationCurve;
struct FbxAnimationCurveNode;
struct FbxMeshGeometry;
struct FbxShapeGeometry;
enum class FbxMapping : uint8_t;
enum class FbxReference : uint8_t;
enum class FbxAnimationCurveNodeType : uint8_t;

}  // namespace tesmo
