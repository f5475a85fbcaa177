/*
 * Builds complete FBX text files for tests from raw string literals. Each scene function assembles
 * its object records, adds models through fbx_model, and passes them with a list of connections to
 * fbx_ascii_file, which wraps both in the file frame. Objects and connections meet only through
 * the numeric ids, so an id changed in one place must be changed in the other. In a connection the
 * child comes first and the parent second, with 0 for the scene root.
 */
#include "import/fbx/testing/fixtures.hpp"

#include <fmt/format.h>

namespace tesmo::test {

// Splits the version for the heading line: 7400 gives 7400 / 1000 = 7 and 7400 / 100 % 10 = 4, so
// "FBX 7.4.0". FBXVersion gets the whole number.
std::string fbx_ascii_file(std::string_view objects, std::string_view connections, int version) {
  // The literal's own braces are doubled because fmt reads it as a format. Braces in objects and
  // connections need no doubling, as arguments are inserted unparsed.
  return fmt::format(R"(; FBX {}.{}.0 project file
; ----------------------------------------------------

FBXHeaderExtension:  {{
	FBXHeaderVersion: 1003
	FBXVersion: {}
	Creator: "a test of the FBX readers"
}}

; Object definitions
;------------------------------------------------------------------

Objects:  {{
{}
}}

; Object connections
;------------------------------------------------------------------

Connections:  {{
{}
}}
)",
                     version / 1000, version / 100 % 10, version, objects, connections);
}

// Every model gets the class "Mesh", bones and light holders included. Empty properties leave a
// blank line in an otherwise empty Properties70 record.
std::string fbx_model(long long id, std::string_view name, std::string_view properties) {
  return fmt::format(R"(	Model: {}, "Model::{}", "Mesh" {{
		Version: 232
		Properties70:  {{
{}
		}}
		Shading: Y
		Culling: "CullingOff"
	}}
)",
                     id, name, properties);
}

std::string fbx_cube_file() {
  // The last corner of a polygon is stored as its bitwise complement: 0,3,2,-2 is the quad
  // 0,3,2,1. Six quads make 24 corners, hence 72 normal numbers and 24 UV indices into four UV
  // pairs. Materials has one entry per quad: the two quads at z = -1 and z = 1 use material 0 and
  // the other four use 1. The vertex and normal lists break after a comma, so a reader must carry
  // on over the line end.
  const std::string geometry = R"(	Geometry: 1000, "Geometry::Cube", "Mesh" {
		Vertices: *24 {
			a: -1,-1,-1,1,-1,-1,1,1,-1,-1,1,-1,-1,-1,1,1,-1,1,
			1,1,1,-1,1,1
		} 
		PolygonVertexIndex: *24 {
			a: 0,3,2,-2,4,5,6,-8,0,1,5,-5,1,2,6,-6,2,3,7,-7,3,0,4,-8
		} 
		GeometryVersion: 124
		LayerElementNormal: 0 {
			Version: 102
			Name: ""
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *72 {
				a: 0,0,-1,0,0,-1,0,0,-1,0,0,-1,0,0,1,0,0,1,0,0,1,0,0,1,0,-1,0,0,-1,0,0,-1,0,0,-1,0,
				1,0,0,1,0,0,1,0,0,1,0,0,0,1,0,0,1,0,0,1,0,0,1,0,-1,0,0,-1,0,0,-1,0,0,-1,0,0
			} 
		}
		LayerElementUV: 0 {
			Version: 101
			Name: "UVMap"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *8 {
				a: 0,0,1,0,1,1,0,1
			} 
			UVIndex: *24 {
				a: 0,3,2,1,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3
			} 
		}
		LayerElementMaterial: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygon"
			ReferenceInformationType: "IndexToDirect"
			Materials: *6 {
				a: 0,0,1,1,1,1
			} 
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
		}
	}
)";
  const std::string materials = R"(	Material: 3000, "Material::Red", "" {
		Version: 102
		ShadingModel: "phong"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",1,0,0
		}
	}
	Material: 3001, "Material::Grey", "" {
		Version: 102
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",0.5,0.5,0.5
			P: "Emissive", "Vector3D", "Vector", "",0,0,0
		}
	}
)";
  // The translation 0,1.5,-2 mixes number kinds once typed: Integer, Double, Integer. A reader of
  // the binary form has to accept all of them as components.
  const std::string model = fbx_model(2000, "Cube", R"(			P: "Lcl Translation", "Lcl Translation", "", "A",0,1.5,-2
			P: "Lcl Rotation", "Lcl Rotation", "", "A",90,0,0
			P: "GeometricScaling", "Vector3D", "Vector", "",2,2,2)");
  // Material 3000 is linked before 3001, which is the order that indices 0 and 1 of the material
  // layer refer to.
  return fbx_ascii_file(geometry + materials + model, R"(	;Model::Cube, Model::RootNode
	C: "OO",2000,0
	C: "OO",1000,2000
	C: "OO",3000,2000
	C: "OO",3001,2000)");
}

std::string fbx_skinned_quad_file() {
  // The weights of shared points add up to 1: point 1 has 0.75 + 0.25 and point 3 has 0.5 + 0.5,
  // while point 2 has none. Cluster 31's Transform moves by (-1,-2,-3), the inverse of its
  // TransformLink and of BoneA's translation (1,2,3); cluster 32 has no TransformLink. The shape
  // lists just points 2 and 3, with offsets of 0.5 and 0.25 along z.
  const std::string objects = R"(	Geometry: 20, "Geometry::Quad", "Mesh" {
		Vertices: *12 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0
		} 
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		} 
	}
	Deformer: 30, "Deformer::Skin", "Skin" {
		Version: 101
		Link_DeformAcuracy: 50
	}
	Deformer: 31, "SubDeformer::A", "Cluster" {
		Version: 100
		UserData: "", ""
		Indexes: *3 {
			a: 0,1,3
		} 
		Weights: *3 {
			a: 1,0.75,0.5
		} 
		Transform: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,-1,-2,-3,1
		} 
		TransformLink: *16 {
			a: 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1
		} 
	}
	Deformer: 32, "SubDeformer::B", "Cluster" {
		Version: 100
		Indexes: *2 {
			a: 1,3
		} 
		Weights: *2 {
			a: 0.25,0.5
		} 
		Transform: *16 {
			a: 2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1
		} 
	}
	Deformer: 40, "Deformer::Morph", "BlendShape" {
		Version: 100
	}
	Deformer: 41, "SubDeformer::Smile", "BlendShapeChannel" {
		Version: 100
		DeformPercent: 25.5
		FullWeights: *1 {
			a: 100
		} 
	}
	Geometry: 42, "Geometry::Smile", "Shape" {
		Version: 100
		Indexes: *2 {
			a: 2,3
		} 
		Vertices: *6 {
			a: 0,0,0.5,0,0,0.25
		} 
		Normals: *6 {
			a: 0,0,0,0,0,0
		} 
	}
)" + fbx_model(10, "Quad") +
                              fbx_model(11, "BoneA", R"(			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3)") +
                              fbx_model(12, "BoneB");
  // The bones have two parents each: 11 hangs under the root and cluster 31, 12 under bone 11 and
  // cluster 32. The second link is what ties a cluster to its bone.
  return fbx_ascii_file(objects, R"(	C: "OO",10,0
	C: "OO",11,0
	C: "OO",12,11
	C: "OO",20,10
	C: "OO",30,20
	C: "OO",31,30
	C: "OO",32,30
	C: "OO",11,31
	C: "OO",12,32
	C: "OO",40,20
	C: "OO",41,40
	C: "OO",42,41)");
}

std::string fbx_animated_file() {
  // Key times are in ticks, 46186158000 to the second, so curve 200 has keys at 0, 0.5 and 2
  // seconds, 202 at 0 and 1, and 203 at 1. Curves 202 and 203 leave out Default and KeyVer.
  const std::string objects = fbx_model(1, "Mover", R"(			P: "Lcl Translation", "Lcl Translation", "", "A+",1,2,3
			P: "Lcl Rotation", "Lcl Rotation", "", "A+",0,45,0)") +
                              R"(	AnimationStack: 7, "AnimStack::Take 001", "" {
	}
	AnimationLayer: 8, "AnimLayer::BaseLayer", "" {
	}
	AnimationCurveNode: 100, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",1
			P: "d|Y", "Number", "", "A",2
		}
	}
	AnimationCurveNode: 101, "AnimCurveNode::R", "" {
		Properties70:  {
			P: "d|Y", "Number", "", "A",45
		}
	}
	AnimationCurve: 200, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4009
		KeyTime: *3 {
			a: 0,23093079000,92372316000
		} 
		KeyValueFloat: *3 {
			a: 1,1.5,-4
		} 
		KeyAttrFlags: *1 {
			a: 24840
		} 
	}
	AnimationCurve: 201, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4009
		KeyTime: *0 {
			a: 
		} 
		KeyValueFloat: *0 {
			a: 
		} 
	}
	AnimationCurve: 202, "AnimCurve::", "" {
		KeyTime: *2 {
			a: 0,46186158000
		} 
		KeyValueFloat: *2 {
			a: 90,180
		} 
	}
	AnimationCurve: 203, "AnimCurve::", "" {
		KeyTime: *1 {
			a: 46186158000
		} 
		KeyValueFloat: *1 {
			a: 7
		} 
	}
)";
  // Curves 203 and 200 are both linked to "d|X" of node 100, and a curve node holds one curve per
  // name, so one takes the place of the other.
  return fbx_ascii_file(objects, R"(	C: "OO",1,0
	C: "OO",8,7
	C: "OO",100,8
	C: "OO",101,8
	C: "OP",100,1, "Lcl Translation"
	C: "OP",101,1, "Lcl Rotation"
	C: "OP",203,100, "d|X"
	C: "OP",201,100, "d|Y"
	C: "OP",200,100, "d|X"
	C: "OP",202,101, "d|Y")");
}

std::string fbx_lights_and_textures_file() {
  // The raw literal keeps the backslashes of the paths; in an ordinary one "\t" would become a
  // tab. The diffuse color 1.2,0.5,-1 leaves the range 0 to 1 at both ends, the sun has no
  // property but its type, and the content of video 81 has characters outside the base64 alphabet.
  const std::string objects = R"(	NodeAttribute: 50, "NodeAttribute::Spot", "Light" {
		Properties70:  {
			P: "Color", "Color", "", "A",1,0.5,0.25
			P: "LightType", "enum", "", "",2
			P: "Cone angle", "Number", "", "A",60
			P: "HotSpot", "Number", "", "A",40
			P: "DecayStart", "double", "Number", "",25
		}
		TypeFlags: "Light"
	}
	NodeAttribute: 51, "NodeAttribute::Sun", "Light" {
		Properties70:  {
			P: "LightType", "enum", "", "",1
		}
	}
	NodeAttribute: 52, "NodeAttribute::Camera", "Camera" {
		Properties70:  {
		}
	}
	Material: 60, "Material::Painted", "" {
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",1.2,0.5,-1
		}
	}
	Texture: 70, "Texture::Diffuse", "" {
		Type: "TextureVideoClip"
		FileName: "C:\textures\wood.png"
		RelativeFilename: "textures\wood.png"
	}
	Texture: 71, "Texture::Bump", "" {
		RelativeFilename: ""
	}
	Texture: 72, "Texture::Fallback", "" {
		RelativeFilename: "maps\bump.png"
	}
	Video: 80, "Video::Diffuse", "Clip" {
		Type: "Clip"
		RelativeFilename: "textures\wood.png"
		Content: "iVBORw0KGgo="
	}
	Video: 81, "Video::Broken", "Clip" {
		Content: "not base64!"
	}
)" + fbx_model(1, "SpotHolder") +
                              fbx_model(2, "SunHolder") + fbx_model(3, "Painted");
  // Texture 71 has an empty path of its own and leads on to 72, which has one. Texture 70 is
  // linked to itself, so following texture links from it meets a cycle. Camera 52 is linked to
  // nothing.
  return fbx_ascii_file(objects, R"(	C: "OO",1,0
	C: "OO",2,0
	C: "OO",3,0
	C: "OO",50,1
	C: "OO",51,2
	C: "OO",60,3
	C: "OP",70,60, "DiffuseColor"
	C: "OP",71,60, "NormalMap"
	C: "OO",72,71
	C: "OO",80,70
	C: "OO",81,72
	C: "OO",70,70)");
}

}  // namespace tesmo::test
