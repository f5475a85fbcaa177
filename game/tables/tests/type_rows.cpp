// The reflected types, as the engine documents them: each type's path, package, doc text and
// fields in order with their display names, descriptions, limits and flags. A doc text or a
// description given by its opening words (and, for long texts, its length) is checked so far.
#include "type_rows.hpp"

namespace tesmo::table {
namespace {

// Rows stand in the order in which the engine lists the fields, so a new field goes in at its own
// position, not at the end. The five rows marked read_only (is_resource_instance_root,
// global_visibility, global_transform, resource, global_enabled) are named again in READ_ONLY
// below, and the two places have to change together. In lifetime, \\\" puts a backslash and a
// quote into the expected text, while the \" in instance_id puts in the quote alone, so the two
// escapes can't be swapped.
const FieldRow TESMO_IMPL_SCENE_BASE_BASE[] = {
    {"name", "Name", NONE, {}, PLAIN},
    {"local_transform", "Local Transform", NONE, {}, PLAIN},
    {"visibility", "Visibility", NONE, {}, INHERITABLE},
    {"enabled", "Enabled", NONE, {}, INHERITABLE},
    {"render_mask", "Render Mask", starts(" Control whether this node should be rendered."), {}, INHERITABLE},
    {"lifetime",
     "Lifetime",
     exact(" Maximum amount of Some(time) that node will \\\"live\\\" or None if the node has unli"
           "mited lifetime."),
     {},
     INHERITABLE},
    {"lod_group", "Lod Group", NONE, {}, INHERITABLE},
    {"tag", "Tag", NONE, {}, INHERITABLE},
    {"cast_shadows", "Cast Shadows", NONE, {}, INHERITABLE},
    {"properties",
     "Properties",
     exact(" A set of custom properties that can hold almost any data. It can be used to set addit"
           "ional properties to scene nodes."),
     {},
     INHERITABLE},
    {"frustum_culling", "Frustum Culling", NONE, {}, INHERITABLE},
    {"is_resource_instance_root",
     "Is Resource Instance Root",
     starts(" When `true` it means that this node is instance of `resource`."),
     {.read_only = true},
     PLAIN},
    {"global_visibility", "Global Visibility", NONE, {.read_only = true}, PLAIN},
    {"global_transform", "Global Transform", NONE, {.read_only = true}, PLAIN},
    {"resource", "Resource", NONE, {.read_only = true}, PLAIN},
    {"instance_id",
     "Instance Id",
     starts(" Unique id of a node, that could be used as a reliable \"index\" of the node."),
     {},
     PLAIN},
    {"scripts", "Scripts", NONE, {}, PLAIN},
    {"global_enabled", "Global Enabled", NONE, {.read_only = true}, PLAIN},
};
// The step depends on the quantity and not on the word "rotation" in the name: the three angles
// (local, pre and post rotation) move by 1.0, while scale, position, the offsets and the pivots
// move by 0.1. That is why rotation_offset and rotation_pivot carry 0.1. No row sets a minimum, so
// negative scales and positions stay within the stated limits.
const FieldRow TESMO_IMPL_SCENE_TRANSFORM_TRANSFORM[] = {
    {"local_scale", "Local Scale", exact(" Local scale of the transform"), {.step = 0.1}, INHERITABLE},
    {"local_position", "Local Position", exact(" Local position of the transform"), {.step = 0.1}, INHERITABLE},
    {"local_rotation", "Local Rotation", exact(" Local rotation of the transform"), {.step = 1.0}, INHERITABLE},
    {"pre_rotation",
     "Pre Rotation",
     exact(" Pre rotation of the transform. Applied before local rotation."),
     {.step = 1.0},
     INHERITABLE},
    {"post_rotation",
     "Post Rotation",
     exact(" Post rotation of the transform. Applied after local rotation."),
     {.step = 1.0},
     INHERITABLE},
    {"rotation_offset", "Rotation Offset", exact(" Rotation offset of the transform."), {.step = 0.1}, INHERITABLE},
    {"rotation_pivot", "Rotation Pivot", exact(" Rotation pivot of the transform."), {.step = 0.1}, INHERITABLE},
    {"scaling_offset", "Scaling Offset", exact(" Scale offset of the transform."), {.step = 0.1}, INHERITABLE},
    {"scaling_pivot", "Scaling Pivot", exact(" Scale pivot of the transform."), {.step = 0.1}, INHERITABLE},
};
// Intensity is the one field here with limits: it may not go below 0.0, moves by 0.1 and has no
// upper bound. The base row is PLAIN while the light's own four fields are INHERITABLE, a split
// that returns in the node types further down.
const FieldRow TESMO_IMPL_SCENE_LIGHT_BASELIGHT[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"color", "Color", NONE, {}, INHERITABLE},
    {"scatter", "Scatter", NONE, {}, INHERITABLE},
    {"scatter_enabled", "Scatter Enabled", NONE, {}, INHERITABLE},
    {"intensity", "Intensity", NONE, {.min = 0.0, .step = 0.1}, INHERITABLE},
};
// A tuple field has no name of its own, so its position is used for both the field name and the
// display name. The first and only one is therefore "0", given as a string and not as a number.
const FieldRow TESMO_IMPL_SCENE_BASE_SCENENODEID[] = {
    {"0", "0", NONE, {}, PLAIN},
};
// Even a single field needs an array of its own, because a TYPES row takes its fields as a list.
// NO_FIELDS is the entry for types that have no rows at all.
const FieldRow TESMO_IMPL_SCENE_BASE_SCRIPTRECORD[] = {
    {"script", "Script", NONE, {}, PLAIN},
};
// The display name comes from the field name by splitting at the underscore and capitalising each
// word, so unwrapped_lut becomes "Unwrapped Lut" and not "Unwrapped LUT". Abbreviations get no
// special treatment.
const FieldRow TESMO_IMPL_SCENE_CAMERA_COLORGRADINGLUT[] = {
    {"unwrapped_lut", "Unwrapped Lut", NONE, {}, PLAIN},
};
// Size, divisor and normalized are given by their opening words only, so the rest of those
// descriptions can change without touching these rows. The other four are given whole, and there a
// changed full stop already counts as a difference. The leading space belongs to the text and must
// be kept.
const FieldRow TESMO_IMPL_SCENE_MESH_BUFFER_VERTEXATTRIBUTE[] = {
    {"usage", "Usage", exact(" Claimed usage of the attribute. It could be Position, Normal, etc."), {}, PLAIN},
    {"data_type",
     "Data Type",
     exact(" Data type of every component of the attribute. It could be F32, U32, U16, etc."),
     {},
     PLAIN},
    {"size", "Size", starts(" Size of attribute expressed in components."), {}, PLAIN},
    {"divisor",
     "Divisor",
     starts(" Sets a \"fetch rate\" for vertex shader at which it will read vertex attribute:"),
     {},
     PLAIN},
    {"offset", "Offset", exact(" Offset in bytes from beginning of the vertex."), {}, PLAIN},
    {"shader_location",
     "Shader Location",
     exact(" Defines location of the attribute in a shader (`layout(location = x) attrib;`)"),
     {},
     PLAIN},
    {"normalized",
     "Normalized",
     starts(" Whether the attribute values should be normalized into `0.0..1.0` range or not."),
     {},
     PLAIN},
};
// The type's own doc text is given in TYPES; NONE here concerns only the description of the bytes
// field. The two are stated apart, so a documented type can still have undocumented fields.
const FieldRow TESMO_IMPL_SCENE_MESH_BUFFER_BYTESSTORAGE[] = {
    {"bytes", "Bytes", NONE, {}, PLAIN},
};
// Seven rows without descriptions or limits. What they pin down is the set of names, their order
// and the PLAIN flag, so a renamed or moved field of the vertex buffer has to be followed here.
const FieldRow TESMO_IMPL_SCENE_MESH_BUFFER_VERTEXBUFFER[] = {
    {"dense_layout", "Dense Layout", NONE, {}, PLAIN},
    {"sparse_layout", "Sparse Layout", NONE, {}, PLAIN},
    {"vertex_size", "Vertex Size", NONE, {}, PLAIN},
    {"vertex_count", "Vertex Count", NONE, {}, PLAIN},
    {"data", "Data", NONE, {}, PLAIN},
    {"layout_hash", "Layout Hash", NONE, {}, PLAIN},
    {"modifications_counter", "Modifications Counter", NONE, {}, PLAIN},
};
// The modifications_counter row also occurs in the vertex buffer and texture lists. Rows belong to
// the type whose list they stand in, so the repeated name is no conflict, and a change to one type
// leaves the other lists alone.
const FieldRow TESMO_IMPL_SCENE_MESH_BUFFER_TRIANGLEBUFFER[] = {
    {"triangles", "Triangles", NONE, {}, PLAIN},
    {"modifications_counter", "Modifications Counter", NONE, {}, PLAIN},
};
// The three descriptions are given whole, but the doc text of the type itself is given in TYPES by
// its opening words only. How strictly a text is compared is chosen per text and not per type.
const FieldRow TESMO_IMPL_SCENE_MESH_SURFACE_SURFACEDATA[] = {
    {"vertex_buffer", "Vertex Buffer", exact(" Current vertex buffer."), {}, PLAIN},
    {"geometry_buffer", "Geometry Buffer", exact(" Current geometry buffer."), {}, PLAIN},
    {"blend_shapes_container", "Blend Shapes Container", exact(" A container for blend shapes."), {}, PLAIN},
};
// The first nine rows share a minimum of 0.0 and the last three have no limits. For
// warmstart_coefficient the range `[0, 1]` appears in the wording alone, not as min and max. The
// default quoted for min_ccd_dt works out as 1 / 60 / 100, about 0.000167. In max_ccd_substeps the
// two spaces before "solver" are part of the text, and closing the gap would make the exact
// comparison differ.
const FieldRow TESMO_IMPL_SCENE_GRAPH_PHYSICS_INTEGRATIONPARAMETERS[] = {
    {"dt",
     "Dt",
     exact(" The time step length, default is None - this means that physics simulation will use e"
           "ngine's time step."),
     {.min = 0.0},
     PLAIN},
    {"min_ccd_dt",
     "Min Ccd Dt",
     starts(" Minimum timestep size when using CCD with multiple substeps (default `1.0 / 60.0 / 1"
            "00.0`)"),
     {.min = 0.0},
     PLAIN},
    {"allowed_linear_error",
     "Allowed Linear Error",
     exact(" Amount of penetration the engine wont attempt to correct (default: `0.002m`)."),
     {.min = 0.0},
     PLAIN},
    {"normalized_max_corrective_velocity",
     "Normalized Max Corrective Velocity",
     exact(" Maximum amount of penetration the solver will attempt to resolve in one timestep (def"
           "ault: `10.0`)."),
     {.min = 0.0},
     PLAIN},
    {"prediction_distance",
     "Prediction Distance",
     exact(" The maximal distance separating two objects that will generate predictive contacts (d"
           "efault: `0.002`)."),
     {.min = 0.0},
     PLAIN},
    {"num_solver_iterations",
     "Num Solver Iterations",
     exact(" The number of solver iterations run by the constraints solver for calculating forces "
           "(default: `4`)."),
     {.min = 0.0},
     PLAIN},
    {"num_internal_pgs_iterations",
     "Num Internal Pgs Iterations",
     exact(" Number of internal Project Gauss Seidel (PGS) iterations run at each solver iteration"
           " (default: `1`)."),
     {.min = 0.0},
     PLAIN},
    {"min_island_size",
     "Min Island Size",
     exact(" Minimum number of dynamic bodies in each active island (default: `128`)."),
     {.min = 0.0},
     PLAIN},
    {"max_ccd_substeps",
     "Max Ccd Substeps",
     exact(" Maximum number of substeps performed by the  solver (default: `4`)."),
     {.min = 0.0},
     PLAIN},
    {"warmstart_coefficient",
     "Warmstart Coefficient",
     starts(" The coefficient in `[0, 1]` applied to warmstart impulses, i.e., impulses that are u"
            "sed as the initial solution (instead of 0) at the next simulation step."),
     {},
     PLAIN},
    {"length_unit", "Length Unit", starts(" The approximate size of most dynamic objects in the scene."), {}, PLAIN},
    {"num_internal_stabilization_iterations",
     "Num Internal Stabilization Iterations",
     exact(" The number of stabilization iterations run at each solver iterations (default: `2`)."),
     {},
     PLAIN},
};
// All three fields are INHERITABLE, though the integration parameters they refer to are listed as
// PLAIN fields in their own type. The flag describes the field that holds a value, not the fields
// inside that value. The gravity text differs from the 2D one below, as it names three components.
const FieldRow TESMO_IMPL_SCENE_GRAPH_PHYSICS_PHYSICSWORLD[] = {
    {"enabled",
     "Enabled",
     exact(" A flag that defines whether physics simulation is enabled or not."),
     {},
     INHERITABLE},
    {"integration_parameters",
     "Integration Parameters",
     exact(" A set of parameters that define behavior of every rigid body."),
     {},
     INHERITABLE},
    {"gravity", "Gravity", exact(" Current gravity vector. Default is (0.0, -9.81, 0.0)"), {}, INHERITABLE},
};
// The radius has a minimum of 0.001 instead of 0.0, so a capsule of zero thickness falls outside
// the limits. The two end points have none, which leaves coinciding points within what is stated
// here.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_CAPSULESHAPE[] = {
    {"begin", "Begin", exact(" Begin point of the capsule."), {}, PLAIN},
    {"end", "End", exact(" End point of the capsule."), {}, PLAIN},
    {"radius", "Radius", exact(" Radius of the capsule."), {.min = 0.001, .step = 0.05}, PLAIN},
};
// Same three field names as the 3D capsule, but these rows spell out neither a description nor
// limits: ANY stands in place of the text and given is false. Don't copy the 0.001 and 0.05 of the
// 3D radius here without confirming them for this type.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_CAPSULESHAPE[] = {
    {"begin", "Begin", ANY, {.given = false}, PLAIN},
    {"end", "End", ANY, {.given = false}, PLAIN},
    {"radius", "Radius", ANY, {.given = false}, PLAIN},
};
// The 3D and 2D versions have equal content but belong to two different paths in TYPES. They are
// kept as two arrays, so either type can gain a field without changing the other.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_TRIMESHSHAPE[] = {
    {"sources", "Sources", exact(" Geometry sources for the shape."), {}, PLAIN},
};
// Paired with tesmo_impl::scene::dim2::collider::TrimeshShape in TYPES. As the element type is the
// same, the compiler would accept the 3D array in that row too, so a mix-up of the two would not
// show at build time.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_TRIMESHSHAPE[] = {
    {"sources", "Sources", exact(" Geometry sources for the shape."), {}, PLAIN},
};
// Six rows against seven in the 3D joint, which adds auto_rebind at the end. The display names of
// body1 and body2 show that a digit starts a new word even without an underscore: body1 turns into
// "Body 1".
const FieldRow TESMO_IMPL_SCENE_DIM2_JOINT_JOINT[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"params", "Params", NONE, {}, INHERITABLE},
    {"motor_params", "Motor Params", NONE, {}, INHERITABLE},
    {"body1", "Body 1", NONE, {}, INHERITABLE},
    {"body2", "Body 2", NONE, {}, INHERITABLE},
    {"contacts_enabled", "Contacts Enabled", NONE, {}, INHERITABLE},
};
// Matches the 2D joint row for row up to contacts_enabled and then adds auto_rebind. A field
// shared by both joints has to be edited in both arrays, since nothing ties them together.
const FieldRow TESMO_IMPL_SCENE_JOINT_JOINT[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"params", "Params", NONE, {}, INHERITABLE},
    {"motor_params", "Motor Params", NONE, {}, INHERITABLE},
    {"body1", "Body 1", NONE, {}, INHERITABLE},
    {"body2", "Body 2", NONE, {}, INHERITABLE},
    {"contacts_enabled", "Contacts Enabled", NONE, {}, INHERITABLE},
    {"auto_rebind", "Auto Rebind", NONE, {}, INHERITABLE},
};
// Friction and restitution share a minimum of 0.0 and a step of 0.05 and have no maximum, so a
// value above 1.0 is within the limits. Density carries no limits at all. The ten rows are the
// same as those of the 3D collider, but are kept under their own path.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_COLLIDER[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"shape", "Shape", NONE, {}, INHERITABLE},
    {"friction", "Friction", NONE, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"density", "Density", NONE, {}, INHERITABLE},
    {"restitution", "Restitution", NONE, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"is_sensor", "Is Sensor", NONE, {}, INHERITABLE},
    {"collision_groups", "Collision Groups", NONE, {}, INHERITABLE},
    {"solver_groups", "Solver Groups", NONE, {}, INHERITABLE},
    {"friction_combine_rule", "Friction Combine Rule", NONE, {}, INHERITABLE},
    {"restitution_combine_rule", "Restitution Combine Rule", NONE, {}, INHERITABLE},
};
// The minimum of 0.001 applies to half extents, so the smallest full side within the limits is 2 *
// 0.001 = 0.002. The underscores around "size" in the description are characters of the text and
// not markup to be tidied away.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_CUBOIDSHAPE[] = {
    {"half_extents",
     "Half Extents",
     exact(" Half extents of the box. X - half width, Y - half height. Actual _size_ will be 2 tim"
           "es bigger."),
     {.min = 0.001, .step = 0.05},
     PLAIN},
};
// Differs from the 3D physics world in one text only: the gravity default has two components,
// (0.0, -9.81), where the 3D one has three. Copying the 3D row over this one would therefore make
// the exact text wrong.
const FieldRow TESMO_IMPL_SCENE_DIM2_PHYSICS_PHYSICSWORLD[] = {
    {"enabled",
     "Enabled",
     exact(" A flag that defines whether physics simulation is enabled or not."),
     {},
     INHERITABLE},
    {"integration_parameters",
     "Integration Parameters",
     exact(" A set of parameters that define behavior of every rigid body."),
     {},
     INHERITABLE},
    {"gravity", "Gravity", exact(" Current gravity vector. Default is (0.0, -9.81)"), {}, INHERITABLE},
};
// The source is a single handle, whereas the triangle mesh shapes have a field named sources. The
// singular and plural names are the real field names and are not to be evened out.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_HEIGHTFIELDSHAPE[] = {
    {"geometry_source", "Geometry Source", exact(" A handle to terrain scene node."), {}, PLAIN},
};
// The wording speaks of a terrain node just as in the 3D version, and it is compared whole. Keep
// it as it stands even though this type lives under dim2.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_HEIGHTFIELDSHAPE[] = {
    {"geometry_source", "Geometry Source", exact(" A handle to terrain scene node."), {}, PLAIN},
};
// There is no 2D counterpart: Polyhedron appears among the 3D collider shapes but not among the 2D
// ones. The field name is the one used by the height field, but the description differs.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_CONVEXPOLYHEDRONSHAPE[] = {
    {"geometry_source", "Geometry Source", exact(" A handle to a mesh node."), {}, PLAIN},
};
// Two end points and no radius, so unlike the capsule there is nothing here that carries a minimum
// or a step.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_SEGMENTSHAPE[] = {
    {"begin", "Begin", exact(" Begin point of the capsule."), {}, PLAIN},
    {"end", "End", exact(" End point of the capsule."), {}, PLAIN},
};
// Has the same rows as the 3D segment. In contrast to the 2D capsule, whose rows leave texts and
// limits open, these state the descriptions in full.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_SEGMENTSHAPE[] = {
    {"begin", "Begin", exact(" Begin point of the capsule."), {}, PLAIN},
    {"end", "End", exact(" End point of the capsule."), {}, PLAIN},
};
// For an enum, the part before @ is the variant and the part after it is the field inside that
// variant. Ball@0 is thus the first unnamed field of Ball. The display name drops the variant,
// which is why all ten rows show "0" and only the full name tells them apart. The variant names
// themselves are listed in the matching _VARIANTS array in the same order.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_COLLIDERSHAPE[] = {
    {"Ball@0", "0", NONE, {}, PLAIN},        {"Cylinder@0", "0", NONE, {}, PLAIN},
    {"Cone@0", "0", NONE, {}, PLAIN},        {"Cuboid@0", "0", NONE, {}, PLAIN},
    {"Capsule@0", "0", NONE, {}, PLAIN},     {"Segment@0", "0", NONE, {}, PLAIN},
    {"Triangle@0", "0", NONE, {}, PLAIN},    {"Trimesh@0", "0", NONE, {}, PLAIN},
    {"Heightfield@0", "0", NONE, {}, PLAIN}, {"Polyhedron@0", "0", NONE, {}, PLAIN},
};
// Eight rows, one for each 2D variant. Cylinder, Cone and Polyhedron are absent and TileMap is
// added, so 10 - 3 + 1 = 8. The several rows to a line are only layout; reading order, left to
// right and then down, is the field order.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_COLLIDERSHAPE[] = {
    {"Ball@0", "0", NONE, {}, PLAIN},        {"Cuboid@0", "0", NONE, {}, PLAIN},   {"Capsule@0", "0", NONE, {}, PLAIN},
    {"Segment@0", "0", NONE, {}, PLAIN},     {"Triangle@0", "0", NONE, {}, PLAIN}, {"Trimesh@0", "0", NONE, {}, PLAIN},
    {"Heightfield@0", "0", NONE, {}, PLAIN}, {"TileMap@0", "0", NONE, {}, PLAIN},
};
// Single-letter field names turn into a single capital as display name. The three points carry no
// limits, so nothing here rules out a triangle whose points coincide.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_TRIANGLESHAPE[] = {
    {"a", "A", exact(" First point of the triangle shape."), {}, PLAIN},
    {"b", "B", exact(" Second point of the triangle shape."), {}, PLAIN},
    {"c", "C", exact(" Third point of the triangle shape."), {}, PLAIN},
};
// Equal to the 3D triangle rows and kept apart for the dim2 path. Descriptions are exact in both,
// so a reworded doc comment in the engine has to be followed in each array on its own.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_TRIANGLESHAPE[] = {
    {"a", "A", exact(" First point of the triangle shape."), {}, PLAIN},
    {"b", "B", exact(" Second point of the triangle shape."), {}, PLAIN},
    {"c", "C", exact(" Third point of the triangle shape."), {}, PLAIN},
};
// ANY is used in place of a description, yet the limits are a plain {} and not given = false as in
// the 2D version of this type. The type's doc text is given by its first 53 characters and a total
// length of 155.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_GEOMETRYSOURCE[] = {
    {"0", "0", ANY, {}, PLAIN},
};
// The apostrophe in "map's" is an ordinary ASCII one. Other texts further down, such as those of
// the joint motors, use a typographic apostrophe, and in an exact comparison the two are different
// characters.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_TILEMAPSHAPE[] = {
    {"tile_map", "Tile Map", exact(" A handle to tile map scene node."), {}, PLAIN},
    {"layer_name", "Layer Name", exact(" Name of a collider layer in the tile map's tile set."), {}, PLAIN},
};
// Ten rows with the same names, limits and flags as the 2D collider. The shape field has the same
// name in both, but the shapes it can hold differ: the 3D ColliderShape list has ten variants and
// the 2D one eight.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_COLLIDER[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"shape", "Shape", NONE, {}, INHERITABLE},
    {"friction", "Friction", NONE, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"density", "Density", NONE, {}, INHERITABLE},
    {"restitution", "Restitution", NONE, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"is_sensor", "Is Sensor", NONE, {}, INHERITABLE},
    {"collision_groups", "Collision Groups", NONE, {}, INHERITABLE},
    {"solver_groups", "Solver Groups", NONE, {}, INHERITABLE},
    {"friction_combine_rule", "Friction Combine Rule", NONE, {}, INHERITABLE},
    {"restitution_combine_rule", "Restitution Combine Rule", NONE, {}, INHERITABLE},
};
// The mask is a tuple type, hence the field called "0". The value it wraps has no description or
// limits of its own; the purpose of the bits is told by the type's doc text in TYPES.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_BITMASK[] = {
    {"0", "0", NONE, {}, PLAIN},
};
// The field descriptions are short and compared whole, while the long doc text of the type is
// pinned by its first 36 characters and a total length of 664. An edit later in that text that
// keeps the length at 664 would go unnoticed.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_INTERACTIONGROUPS[] = {
    {"memberships", "Memberships", exact(" Groups memberships."), {}, PLAIN},
    {"filter", "Filter", exact(" Groups filter."), {}, PLAIN},
};
// The descriptions differ in punctuation: the first ends without a full stop and the second with
// one. Both are compared whole, so the difference has to stay.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESETPAGE[] = {
    {"icon", "Icon", exact(" The tile that represents this page in the editor"), {}, PLAIN},
    {"source", "Source", exact(" The source of the page's data."), {}, PLAIN},
};
// No limits are stated for tile_size, so neither a minimum of one pixel nor any other bound should
// be read into this row.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEMATERIAL[] = {
    {"material", "Material", exact(" The source material."), {}, PLAIN},
    {"tile_size", "Tile Size", exact(" The size of each tile in pixels."), {}, PLAIN},
    {"tiles", "Tiles", exact(" The tile data that goes along with each tile of the material."), {}, PLAIN},
};
// The corners run clockwise from the left top one: left top, right top, right bottom, left bottom.
// Code that pairs rows with corners by position relies on this order and not on a row-by-row
// reading of the tile.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEBOUNDS[] = {
    {"left_top_corner",
     "Left Top Corner",
     exact(" The position of the tile's left-top corner within its source material."),
     {},
     PLAIN},
    {"right_top_corner",
     "Right Top Corner",
     exact(" The position of the tile's right-top corner within its source material."),
     {},
     PLAIN},
    {"right_bottom_corner",
     "Right Bottom Corner",
     exact(" The position of the tile's left-bottom corner within its source material."),
     {},
     PLAIN},
    {"left_bottom_corner",
     "Left Bottom Corner",
     exact(" The position of the tile's right-bottom corner within its source material."),
     {},
     PLAIN},
};
// Four rows for four variants, with the same unnamed field in each. ANY leaves the descriptions
// open, but the names and their order are still stated and have to agree with the variant list.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETPROPERTYVALUE[] = {
    {"I32@0", "0", ANY, {}, PLAIN},
    {"F32@0", "0", ANY, {}, PLAIN},
    {"String@0", "0", ANY, {}, PLAIN},
    {"NineSlice@0", "0", ANY, {}, PLAIN},
};
// One unnamed field holds all nine values, so there is one row and not nine. The type's doc text
// is stated as far as its first sentence and without a total length.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NINEI8[] = {
    {"0", "0", ANY, {}, PLAIN},
};
// The fields uuid and name start the property layer rows further down as well, but with other
// descriptions. This one speaks of "the collider", so the rows can't be shared between the two
// types.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETCOLLIDERLAYER[] = {
    {"uuid", "Uuid", exact(" The id number that identifies the collider"), {}, PLAIN},
    {"name", "Name", exact(" The name of the collider"), {}, PLAIN},
    {"color", "Color", exact(" The color that will be used to represent the collider in the editor."), {}, PLAIN},
};
// Pages, colliders and properties are three containers, and the last two descriptions differ only
// in their opening words. When editing one, take care not to paste over the other, since both are
// compared to the last character.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESET[] = {
    {"pages", "Pages", exact(" The set of pages, organized by position."), {}, PLAIN},
    {"colliders",
     "Colliders",
     exact(" Collider layers, in the order in which the layers should be presented in the editor."),
     {},
     PLAIN},
    {"properties",
     "Properties",
     exact(" Property types in the order in which the layers should be presented in the editor."),
     {},
     PLAIN},
};
// Only tile_set has a description. The three fields after base are INHERITABLE and base is PLAIN.
// The type's doc text is given by its first 67 characters and the length 549, which also covers
// changes of length beyond the quoted part.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILEMAP[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"tile_set", "Tile Set", exact(" The source of rendering data for tiles in this tile map."), {}, INHERITABLE},
    {"tile_scale", "Tile Scale", NONE, {}, INHERITABLE},
    {"active_brush", "Active Brush", NONE, {}, INHERITABLE},
};
// The name description is split inside a sentence, with the space before "value." kept at the end
// of the first piece. Adjacent literals are joined with nothing in between, so losing that space
// would give "thevalue." and no longer match.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETPROPERTYLAYER[] = {
    {"uuid", "Uuid", exact(" The id number that identifies this property"), {}, PLAIN},
    {"name",
     "Name",
     exact(" The name of the property that will be shown in the editor and can be used access the "
           "value."),
     {},
     PLAIN},
    {"prop_type", "Prop Type", exact(" The data type"), {}, PLAIN},
    {"named_values", "Named Values", exact(" Pre-defined named values."), {}, PLAIN},
};
// The type's doc text is stated by its first 33 characters and a total length of 233, while the
// three field descriptions are stated whole. Only the first two of them end in a full stop.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NAMEDVALUE[] = {
    {"name", "Name", exact(" The label associated with the value."), {}, PLAIN},
    {"value", "Value", exact(" The special value that is being named."), {}, PLAIN},
    {"color", "Color", exact(" The color to represent this value in the editor"), {}, PLAIN},
};
// Three variants against the four of TileSetPropertyValue: a string or a nine slice can't be
// named, and I8 comes in addition. Because the sets differ, neither list can stand in for the
// other.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NAMABLEVALUE[] = {
    {"I8@0", "0", ANY, {}, PLAIN},
    {"I32@0", "0", ANY, {}, PLAIN},
    {"F32@0", "0", ANY, {}, PLAIN},
};
// A frame rate without limits: the unit is told by the description only, and no minimum rules out
// zero or a negative rate. The type's doc text is pinned by its first sentence and a total length
// of 336.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_ANIMATIONTILES[] = {
    {"frame_rate", "Frame Rate", exact(" The speed of the animation in frames per second."), {}, PLAIN},
};
// The array name follows the type path: letters in upper case, and each ::, < or > turned into one
// underscore or dropped at the end. With a generic type the arguments belong to the name too, here
// Handle of Node. These rows leave out the last two members, so limits and flags come from the
// defaults of FieldRow and not from an explicit {} and PLAIN.
const FieldRow TESMO_ANIMATION_MACHINE_MACHINE_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"parameters", "Parameters", NONE},
    {"layers", "Layers", NONE},
};
// The mask lists what is excluded and not what is animated: per the doc text in TYPES, a node
// whose handle is in it will not be animated. An empty list therefore excludes nothing.
const FieldRow TESMO_ANIMATION_MACHINE_MASK_LAYERMASK_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"excluded_bones", "Excluded Bones", NONE},
};
// The doc text of this type is among the long ones: its first 33 characters are stated together
// with a total length of 1973. The rows themselves carry no descriptions, so a change in wording
// here concerns the TYPES row only.
const FieldRow TESMO_ANIMATION_MACHINE_LAYER_MACHINELAYER_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"name", "Name", NONE},
    {"weight", "Weight", NONE},
    {"mask", "Mask", NONE},
};
// The target description tells that the track id is the key of a hash map and not part of the
// binding. That is why there are only two rows and none for an id. Literals here break inside
// words ("tar" "get"), and the pieces join without a space.
const FieldRow TESMO_ANIMATION_TRACK_TRACKBINDING_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"enabled", "Enabled",
     exact(" The binding could be disabled to temporarily prevent animation from affecting the tar"
           "get.")},
    {"target", "Target",
     exact(" A target bound to a track. The actual track id is stored as a key in hash map of bind"
           "ings in the animation.")},
};
// Both rows are read_only and both are named in READ_ONLY below. The generation tells a live
// handle from a stale one: a handle with index 4 and generation 2 is valid only while the pool
// record at index 4 also has generation 2. Once that record moves on to another generation, the
// old handle no longer matches.
const FieldRow TESMO_CORE_POOL_HANDLE_ERASEDHANDLE[] = {
    {"index", "Index", exact(" Index of object in pool."), {.read_only = true}, PLAIN},
    {"generation",
     "Generation",
     exact(" Generation number, if it is same as generation of pool record at index of handle then"
           " this is valid handle."),
     {.read_only = true},
     PLAIN},
};
// Eleven rows without descriptions. The type's doc text opens with a heading, so its stated
// beginning contains "# Overview" and two newlines before the first sentence. Those newlines are
// part of the compared text, and the total length is 6367.
const FieldRow TESMO_ANIMATION_ANIMATION_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"name", "Name", NONE},
    {"tracks_data", "Tracks Data", NONE},
    {"track_bindings", "Track Bindings", NONE},
    {"time_position", "Time Position", NONE},
    {"time_slice", "Time Slice", NONE},
    {"speed", "Speed", NONE},
    {"looped", "Looped", NONE},
    {"enabled", "Enabled", NONE},
    {"signals", "Signals", NONE},
    {"root_motion_settings", "Root Motion Settings", NONE},
    {"max_event_capacity", "Max Event Capacity", NONE},
};
// One row, because the container wraps a single pool. The pool type itself has no TYPES row but is
// named in full in NAMED, with the same Handle of Node inside its arguments.
const FieldRow TESMO_ANIMATION_ANIMATIONCONTAINER_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"pool", "Pool", NONE},
};
// Three rows cover one axis each and a fourth covers rotation, so the parts of the motion are
// switched one by one. The node comes first. Limits and flags are left out and come from the
// defaults of FieldRow.
const FieldRow TESMO_ANIMATION_ROOTMOTIONSETTINGS_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"node", "Node",
     exact(" A handle to a node which movement will be extracted and put in root motion field of a"
           "n animation to which these settings were set to.")},
    {"ignore_x_movement", "Ignore X Movement", exact(" Keeps X part of the translational part of the motion.")},
    {"ignore_y_movement", "Ignore Y Movement", exact(" Keeps Y part of the translational part of the motion.")},
    {"ignore_z_movement", "Ignore Z Movement", exact(" Keeps Z part of the translational part of the motion.")},
    {"ignore_rotations", "Ignore Rotations", exact(" Keeps rotational part of the motion.")},
};
// The time is in seconds according to its description, but no minimum is stated. The long doc text
// in TYPES tells how the fields work together: an event is emitted when playback passes the
// signal's time, in either direction, and a disabled signal emits none.
const FieldRow TESMO_ANIMATION_SIGNAL_ANIMATIONSIGNAL[] = {
    {"id", "Id", exact(" An id of the animation signal. Any event produced by the signal will have this id.")},
    {"name", "Name",
     exact(" Name of the animation signal. Could be used to find the signal in a container of sign"
           "als.")},
    {"time", "Time", exact(" A position (in seconds) on an animation time line.")},
    {"enabled", "Enabled",
     exact(" The flag defines whether the signal is enabled or not. Disabled signals won't produce"
           " any events.")},
};
// The brackets and backquotes around Track are link syntax inside the engine's doc text. They are
// compared as ordinary characters and must not be stripped.
const FieldRow TESMO_ANIMATION_ANIMATIONTRACKSDATA[] = {
    {"tracks", "Tracks", exact(" Tracks of the animation. See [`Track`] docs for more info.")},
};
// Unlike the neighbouring animation rows, this one writes out {} and PLAIN. Both forms are
// accepted, since members left out of an aggregate take their defaults.
const FieldRow TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETERCONTAINER[] = {
    {"parameters", "Parameters", NONE, {}, PLAIN},
};
// The apostrophe in "motor’s" is the typographic one and not ASCII. In UTF-8 it takes three bytes
// instead of one, so retyping it on a plain keyboard changes both the text and its length, and an
// exact comparison would no longer match.
const FieldRow TESMO_IMPL_SCENE_JOINT_JOINTMOTORPARAMS[] = {
    {"target_vel", "Target Vel", exact(" The target velocity of the motor."), {}, PLAIN},
    {"target_pos", "Target Pos", exact(" The target position of the motor."), {}, PLAIN},
    {"stiffness", "Stiffness", exact(" The stiffness coefficient of the motor’s spring-like equation."), {}, PLAIN},
    {"damping", "Damping", exact(" The damping coefficient of the motor’s spring-like equation."), {}, PLAIN},
    {"max_force", "Max Force", exact(" The maximum force this motor can deliver."), {}, PLAIN},
};
// Same five rows as the 3D motor, including the typographic apostrophe in the stiffness and
// damping texts. An edit to one array has to be repeated here if the 2D type changed too.
const FieldRow TESMO_IMPL_SCENE_DIM2_JOINT_JOINTMOTORPARAMS[] = {
    {"target_vel", "Target Vel", exact(" The target velocity of the motor."), {}, PLAIN},
    {"target_pos", "Target Pos", exact(" The target position of the motor."), {}, PLAIN},
    {"stiffness", "Stiffness", exact(" The stiffness coefficient of the motor’s spring-like equation."), {}, PLAIN},
    {"damping", "Damping", exact(" The damping coefficient of the motor’s spring-like equation."), {}, PLAIN},
    {"max_force", "Max Force", exact(" The maximum force this motor can deliver."), {}, PLAIN},
};
// Each of the four variants holds one unnamed field with the joint's own settings. The settings
// types have their own entries in TYPES for ball, prismatic and revolute joints, whereas
// FixedJoint appears only in NAMED.
const FieldRow TESMO_IMPL_SCENE_JOINT_JOINTPARAMS[] = {
    {"BallJoint@0", "0", NONE, {}, PLAIN},
    {"FixedJoint@0", "0", NONE, {}, PLAIN},
    {"PrismaticJoint@0", "0", NONE, {}, PLAIN},
    {"RevoluteJoint@0", "0", NONE, {}, PLAIN},
};
// RevoluteJoint is absent in 2D, which leaves three variants against four in 3D. The remaining
// ones keep the same relative order.
const FieldRow TESMO_IMPL_SCENE_DIM2_JOINT_JOINTPARAMS[] = {
    {"BallJoint@0", "0", NONE, {}, PLAIN},
    {"FixedJoint@0", "0", NONE, {}, PLAIN},
    {"PrismaticJoint@0", "0", NONE, {}, PLAIN},
};
// The angles are in radians, so a full turn is about 6.283 and not 360. No limits are stated for
// them, and the allowed range has an effect only when limits_enabled is set, which by the
// description is off by default.
const FieldRow TESMO_IMPL_SCENE_JOINT_REVOLUTEJOINT[] = {
    {"limits_enabled",
     "Limits Enabled",
     exact(" Whether angular limits around local X axis of the joint are enabled or not. Default i"
           "s `false`"),
     {},
     PLAIN},
    {"limits", "Limits", exact(" Allowed angle range around local X axis of the joint (in radians)."), {}, PLAIN},
};
// Uses the same bounds as the capsule radius: at least 0.001, in steps of 0.05. A radius of 0.0 is
// therefore outside the limits.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_BALLSHAPE[] = {
    {"radius", "Radius", exact(" Radius of the sphere."), {.min = 0.001, .step = 0.05}, PLAIN},
};
// Leaves text and limits open, in contrast to the 3D ball. The type's doc text in TYPES is still
// stated whole, so openness here concerns the field only.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_BALLSHAPE[] = {
    {"radius", "Radius", ANY, {.given = false}, PLAIN},
};
// Has the same two field names as the cylinder shape, again with text and limits left open. A half
// height is half of the full height, so a cone of height 2 has half_height 1.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_CONESHAPE[] = {
    {"half_height", "Half Height", ANY, {.given = false}, PLAIN},
    {"radius", "Radius", ANY, {.given = false}, PLAIN},
};
// Here the part after @ is a field name and not a position: Additional has named fields. The
// display name is built from that part alone, so Additional@center_of_mass becomes "Center Of
// Mass". Neither description ends in a full stop.
const FieldRow TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODYMASSPROPERTIESTYPE[] = {
    {"Additional@center_of_mass", "Center Of Mass", exact(" Local to rigidbody center of mass"), {}, PLAIN},
    {"Additional@principal_inertia",
     "Principal Inertia",
     exact(" Resistance of the rigid-body wrt. the angular movements"),
     {},
     PLAIN},
};
// Negative values carry a meaning here, which explains why particle_spawn_rate and max_particles
// have no minimum. With a rate of -1 and max_particles 100, the emitter spawns 100 particles; with
// a rate of -1 and max_particles -1 it spawns none. Taken alone, a negative max_particles means
// unlimited. Setting a minimum of 0.0 on either row would shut these cases out.
const FieldRow TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_BASE_BASEEMITTER[] = {
    {"position", "Position", exact(" Offset from center of particle system.")},
    {"particle_spawn_rate", "Particle Spawn Rate",
     exact(" Particle spawn rate in unit-per-second. If < 0, spawns `max_particles`, spawns nothin"
           "g if `max_particles` < 0")},
    {"max_particles", "Max Particles", exact(" Maximum amount of particles emitter can emit. Unlimited if < 0")},
    {"lifetime", "Lifetime", exact(" Range of initial lifetime of a particle")},
    {"size", "Size", exact(" Range of initial size of a particle")},
    {"size_modifier", "Size Modifier", exact(" Range of initial size modifier of a particle")},
    {"x_velocity", "X Velocity", exact(" Range of initial X-component of velocity for a particle")},
    {"y_velocity", "Y Velocity", exact(" Range of initial Y-component of velocity for a particle")},
    {"z_velocity", "Z Velocity", exact(" Range of initial Z-component of velocity for a particle")},
    {"rotation_speed", "Rotation Speed", exact(" Range of initial rotation speed for a particle")},
    {"rotation", "Rotation", exact(" Range of initial rotation for a particle")},
    {"resurrect_particles", "Resurrect Particles", NONE},
};
// The minimum is 0.0 and not 0.001 as for colliders, so a flat box emitter is within the limits.
// As the sizes are halves, half_width 0.5 stands for a box 1.0 wide. The limits are written but
// the flags are left out, so those take the default.
const FieldRow TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_CUBOID_CUBOIDEMITTER[] = {
    {"emitter", "Emitter", NONE},
    {"half_width", "Half Width", NONE, {.min = 0.0, .step = 0.1}},
    {"half_height", "Half Height", NONE, {.min = 0.0, .step = 0.1}},
    {"half_depth", "Half Depth", NONE, {.min = 0.0, .step = 0.1}},
};
// The radius starts at 0.0, which allows a sphere shrunk to a point. Compare the ball collider,
// where the minimum is 0.001.
const FieldRow TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_SPHERE_SPHEREEMITTER[] = {
    {"emitter", "Emitter", NONE},
    {"radius", "Radius", NONE, {.min = 0.0, .step = 0.1}},
};
// Takes the full height, in contrast to the cylinder collider, whose field is half_height. A value
// carried over from one to the other has to be doubled or halved.
const FieldRow TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_CYLINDER_CYLINDEREMITTER[] = {
    {"emitter", "Emitter", NONE},
    {"height", "Height", NONE, {.min = 0.0, .step = 0.1}},
    {"radius", "Radius", NONE, {.min = 0.0, .step = 0.1}},
};
// Two positions are needed to find a tile: first the page, then the tile within that page. The
// same tile position can occur on several pages, so it is ambiguous without the page.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILE_SOURCE_TILEDEFINITIONHANDLE[] = {
    {"page", "Page", exact(" Position of the tile's page"), {}, PLAIN},
    {"tile", "Tile", exact(" Position of the tile definition within the page"), {}, PLAIN},
};
// The type joins a material with a rectangle inside it. The corners of that rectangle are listed
// separately under TileBounds above.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEMATERIALBOUNDS[] = {
    {"material", "Material", exact(" Material of the tile."), {}, PLAIN},
    {"bounds",
     "Bounds",
     exact(" A rectangle that defines pixel coordinates range for the tile within the material"),
     {},
     PLAIN},
};
// A generic type gets one array for each instantiation, so the grid of tile definitions and the
// grid of tile data below have a row list each. The two are equal in content and differ only in
// the path that refers to them.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILE_SOURCE_TILEGRIDMAP_TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDEFINITION[] = {
    {"0", "0", NONE},
};
// The second instantiation of the grid, this time for TileData. In TYPES both share the same doc
// text, since that text belongs to the generic type and not to its argument.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILE_SOURCE_TILEGRIDMAP_TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDATA[] = {
    {"0", "0", NONE},
};
// ANY and given = false leave descriptions and limits open, so what these rows state is the names,
// the order and the flags. The macro_id tells which macro an instance's settings are for, as one
// brush can hold several instances of a macro.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_BRUSH_BRUSHMACRODATA[] = {
    {"macro_id", "Macro Id", ANY, {.given = false}, PLAIN},
    {"name", "Name", ANY, {.given = false}, PLAIN},
    {"settings", "Settings", ANY, {.given = false}, PLAIN},
};
// The ambient colour takes effect only when environment_lighting_source is set to AmbientColor,
// and by its description that field defaults to SkyBox. A scene with untouched options therefore
// ignores the colour. The clear colour defaults to None, which means the back buffer's colour is
// used. The long render_target text is split across many literals, several of them inside words,
// and has to be joined without added spaces.
const FieldRow TESMO_IMPL_SCENE_SCENERENDERINGOPTIONS[] = {
    {"render_target", "Render Target",
     exact(" A texture to draw the scene to. If empty, then the scene will be drawn on screen dire"
           "ctly. It is useful to \"embed\" some scene into other by drawing a quad with this text"
           "ure. This can be used to make in-game video conference - you can make separate scene w"
           "ith your characters and draw scene into a texture, then in the main scene you can atta"
           "ch this texture to some quad which will be used as a monitor. Other usage could be a p"
           "reviewer of models, like a pictogram of character in real-time strategies, in other wo"
           "rds there are plenty of possible uses.")},
    {"clear_color", "Clear Color",
     exact(" Default color of the render target. Default is [`None`], which forces the renderer to"
           " use clear color of the back buffer. Could be set to transparent to make background tr"
           "ansparent.")},
    {"polygon_rasterization_mode", "Polygon Rasterization Mode",
     exact(" Defines how polygons of the scene will be rasterized. By default it set to [`PolygonF"
           "illMode::Fill`], [`PolygonFillMode::Line`] could be used to render the scene in wirefr"
           "ame mode.")},
    {"ambient_lighting_color", "Ambient Lighting Color",
     exact(" Color of the ambient lighting. This color is only used if `environment_lighting_sourc"
           "e` is set to [`EnvironmentLightingSource::AmbientColor`].")},
    {"environment_lighting_source", "Environment Lighting Source",
     exact(" A switch, that allows selecting the source of environment lighting. By default, it is"
           " set to [`EnvironmentLightingSource::SkyBox`].")},
    {"environment_lighting_brightness", "Environment Lighting Brightness",
     exact(" Environment lighting brightness. Default is 1.0. Environment lighting will be multipl"
           "ied by this coefficient.")},
};
// Mixes both kinds of variant: Auto has two named fields and Manual a single unnamed one. Only the
// two luminance values have limits. Their described defaults, 0.035 and 10.0, lie above the
// minimum of 0.0. Nothing here ties the two together, so the limits alone don't keep the minimum
// below the maximum.
const FieldRow TESMO_IMPL_SCENE_CAMERA_EXPOSURE[] = {
    {"Auto@min_luminance",
     "Min Luminance",
     exact(" A min luminance value. The lower the value, the higher exposure values will be used f"
           "or dark images. The default value is 0.035."),
     {.min = 0.0, .step = 0.1},
     PLAIN},
    {"Auto@max_luminance",
     "Max Luminance",
     exact(" A max luminance value. The higher the value, the lower exposure values will be used f"
           "or bright images. The default value is 10.0."),
     {.min = 0.0, .step = 0.1},
     PLAIN},
    {"Manual@0", "0", NONE, {}, PLAIN},
};
// Swapped planes are tolerated: per the descriptions, a z_near larger than z_far is treated as the
// far plane, and the other way round. The vertical_size has a step but no minimum, which agrees
// with its text, where values near zero are clamped from both sides and negative sizes are thus
// possible. The horizontal size is derived from the aspect ratio and has no row.
const FieldRow TESMO_IMPL_SCENE_CAMERA_ORTHOGRAPHICPROJECTION[] = {
    {"z_near",
     "Z Near",
     exact(" Location of the near clipping plane. If it is larger than [`Self::z_far`] then it wil"
           "l be treated like far clipping plane."),
     {.min = 0.0, .step = 0.1},
     PLAIN},
    {"z_far",
     "Z Far",
     exact(" Location of the far clipping plane. If it is less than [`Self::z_near`] then it will "
           "be treated like near clipping plane."),
     {.min = 0.0, .step = 0.1},
     PLAIN},
    {"vertical_size",
     "Vertical Size",
     exact(" Vertical size of the \"view box\". Horizontal size is derived value and depends on th"
           "e aspect ratio of the viewport. Any values very close to zero (from both sides) will b"
           "e clamped to some minimal value to prevent singularities from occuring."),
     {.step = 0.1},
     PLAIN},
};
// The weight is a percentage-like value from 0.0 to 100.0, and at a step of 1.0 the whole range
// takes 100 steps. It is one of the few rows with an upper bound. The name is read_only and is
// listed in READ_ONLY as well, so both places have to agree.
const FieldRow TESMO_IMPL_SCENE_MESH_SURFACE_BLENDSHAPE[] = {
    {"weight", "Weight", exact(" Weight of the shape."), {.min = 0.0, .max = 100.0, .step = 1.0}, PLAIN},
    {"name", "Name", exact(" A name of the shape."), {.read_only = true}, PLAIN},
};
// The value field refers to the PropertyValue enum below, which decides what kinds of data a
// custom property can hold.
const FieldRow TESMO_IMPL_SCENE_BASE_PROPERTY[] = {
    {"name", "Name", exact(" Name of the property."), {}, PLAIN},
    {"value", "Value", exact(" A value of the property."), {}, PLAIN},
};
// Thirteen rows for thirteen variants, in the same order as the variant list. The integers run
// from the widest to the narrowest with the signed one first, I64 and U64 down to I8 and U8. The
// rows are packed three to a line, so the order has to be read across before going down.
const FieldRow TESMO_IMPL_SCENE_BASE_PROPERTYVALUE[] = {
    {"NodeHandle@0", "0", NONE, {}, PLAIN}, {"Handle@0", "0", NONE, {}, PLAIN}, {"String@0", "0", NONE, {}, PLAIN},
    {"I64@0", "0", NONE, {}, PLAIN},        {"U64@0", "0", NONE, {}, PLAIN},    {"I32@0", "0", NONE, {}, PLAIN},
    {"U32@0", "0", NONE, {}, PLAIN},        {"I16@0", "0", NONE, {}, PLAIN},    {"U16@0", "0", NONE, {}, PLAIN},
    {"I8@0", "0", NONE, {}, PLAIN},         {"U8@0", "0", NONE, {}, PLAIN},     {"F32@0", "0", NONE, {}, PLAIN},
    {"F64@0", "0", NONE, {}, PLAIN},
};
// The first two fields are the link to rendering: the name of the material property that receives
// the light map, and the place of the second texture coordinate in the vertex data. If either
// differs from what a surface uses, the map can't be found or is read with the wrong coordinates.
const FieldRow TESMO_IMPL_UTILS_LIGHTMAP_LIGHTMAP[] = {
    {"texture_name",
     "Texture Name",
     exact(" Name of the property this light map is bound to in all materials across all surfaces "
           "for which the light map was generated."),
     {},
     PLAIN},
    {"second_tex_coord_location",
     "Second Tex Coord Location",
     exact(" Location of the second texture coordinate attribute in the vertex buffer of all surfa"
           "ces."),
     {},
     PLAIN},
    {"map",
     "Map",
     exact(" Node handle to lightmap mapping. It is used to quickly get information about lightmap"
           "s for any node in scene."),
     {},
     PLAIN},
};
// Descriptions and limits are left open. The type is reached through the map field of the light
// map above, which by its description leads from a node handle to the light maps of that node.
const FieldRow TESMO_IMPL_UTILS_LIGHTMAP_LIGHTMAPENTRY[] = {
    {"texture", "Texture", ANY, {.given = false}, PLAIN},
    {"lights", "Lights", ANY, {.given = false}, PLAIN},
};
// The scene field makes a model hold a whole scene, and Scene itself is entered in TYPES as
// UNLISTED. No fields of it are therefore stated anywhere among these arrays.
const FieldRow TESMO_IMPL_RESOURCE_MODEL_MODEL[] = {
    {"mapping", "Mapping", NONE, {}, PLAIN},
    {"scene", "Scene", NONE, {}, PLAIN},
};
// The field's description is only a pointer to other docs. The long text in TYPES holds the useful
// example, and its line breaks and five-space indents inside the code block are part of the
// compared characters.
const FieldRow TESMO_IMPL_RESOURCE_MODEL_MODELIMPORTOPTIONS[] = {
    {"material_search_options",
     "Material Search Options",
     exact(" See [`MaterialSearchOptions`] docs for more info."),
     {},
     PLAIN},
};
// Eighteen rows without descriptions. The first three hold the data itself and its layout, the
// following ones mostly sampling settings. Eleven of the names return in TextureImportOptions,
// which lets them be set before loading, but the order differs there: anisotropy comes right after
// the wrap modes instead of after mip_count.
const FieldRow TESMO_TEXTURE_TEXTURE[] = {
    {"kind", "Kind", NONE},
    {"bytes", "Bytes", NONE},
    {"pixel_kind", "Pixel Kind", NONE},
    {"minification_filter", "Minification Filter", NONE},
    {"magnification_filter", "Magnification Filter", NONE},
    {"s_wrap_mode", "S Wrap Mode", NONE},
    {"t_wrap_mode", "T Wrap Mode", NONE},
    {"r_wrap_mode", "R Wrap Mode", NONE},
    {"base_level", "Base Level", NONE},
    {"max_level", "Max Level", NONE},
    {"min_lod", "Min Lod", NONE},
    {"max_lod", "Max Lod", NONE},
    {"lod_bias", "Lod Bias", NONE},
    {"mip_count", "Mip Count", NONE},
    {"anisotropy", "Anisotropy", NONE},
    {"modifications_counter", "Modifications Counter", NONE},
    {"sampler_properties_modifications", "Sampler Properties Modifications", NONE},
    {"is_render_target", "Is Render Target", NONE},
};
// The names start with a capital, Index and Generation, where ErasedHandle above has index and
// generation. Names are case-sensitive, so the two spellings must not be unified. These rows also
// don't set read_only, and READ_ONLY names only the erased handle.
const FieldRow TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE[] = {
    {"Index", "Index", NONE},
    {"Generation", "Generation", NONE},
};
// One list per handle target, because TYPES and NAMED treat Handle<AnimationPlayer> and
// Handle<Node> as separate types. The rows are the same in each.
const FieldRow TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_ANIMATION_ANIMATIONPLAYER[] = {
    {"Index", "Index", NONE},
    {"Generation", "Generation", NONE},
};
// This is the 3D rigid body handle; the one for dim2 follows. The two targets share their last
// path part, RigidBody, so only the full path keeps them apart.
const FieldRow TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODY[] = {
    {"Index", "Index", NONE},
    {"Generation", "Generation", NONE},
};
// Written out separately from the 3D handle although the rows are equal. A handle to a 3D body is
// another type, and the dim2 part of the path is the only thing that shows it.
const FieldRow TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_DIM2_RIGIDBODY_RIGIDBODY[] = {
    {"Index", "Index", NONE},
    {"Generation", "Generation", NONE},
};
// Each resource type wraps one untyped resource, so a single row is enough whatever the argument
// is. In TYPES the nine resource types share a doc text stated by its first 120 characters and a
// total length of 259, as it belongs to the generic wrapper.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_TEXTURE_TEXTURE[] = {
    {"untyped", "Untyped", NONE},
};
// The argument is AnimationTracksData, the shared track container, and not Animation. Animations
// refer to their tracks through a resource, which is how several can use the same data.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_ANIMATION_ANIMATIONTRACKSDATA[] = {
    {"untyped", "Untyped", NONE},
};
// Material itself is UNLISTED in TYPES, but a resource of it still has its own row, because the
// wrapper's one field doesn't depend on what it holds.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_MATERIAL_MATERIAL[] = {
    {"untyped", "Untyped", NONE},
};
// The wrapped SoundBuffer is an enum with the variants Generic and Streaming. That doesn't show
// here: the wrapper has its one named field and no @ form.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_SOUND_BUFFER_SOUNDBUFFER[] = {
    {"untyped", "Untyped", NONE},
};
// Wraps the Model whose fields are mapping and scene. The path in TYPES carries the full inner
// path inside the angle brackets, and shortening it would name another type.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_IMPL_RESOURCE_MODEL_MODEL[] = {
    {"untyped", "Untyped", NONE},
};
// Only the custom collider is a resource. The other type with a similar name, TileCollider, is an
// enum that holds it in its Custom variant.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_CUSTOMTILECOLLIDER[] = {
    {"untyped", "Untyped", NONE},
};
// The brush resource has its own array beside the tile set resource below. The brush in turn has a
// tile_set field, so the two are related but not interchangeable.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_TILEMAP_BRUSH_TILEMAPBRUSH[] = {
    {"untyped", "Untyped", NONE},
};
// Holds the TileSet whose pages, colliders and properties are listed above. Several tile maps can
// share one set through such a resource.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESET[] = {
    {"untyped", "Untyped", NONE},
};
// Wraps SurfaceData, not Surface. The data is the part that can be shared, while Surface adds the
// material and bones on top of it.
const FieldRow TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_MESH_SURFACE_SURFACEDATA[] = {
    {"untyped", "Untyped", NONE},
};
// Four unnamed fields, one for each kind of page source. The type held by Animation is
// AnimationTiles and the one held by Transform is TransformSetTiles; the second has NO_FIELDS in
// TYPES.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESETPAGESOURCE[] = {
    {"Atlas@0", "0", NONE, {}, PLAIN},
    {"Freeform@0", "0", NONE, {}, PLAIN},
    {"Transform@0", "0", NONE, {}, PLAIN},
    {"Animation@0", "0", NONE, {}, PLAIN},
};
// The channels stand in the order red, green, blue, alpha. No limits are stated, so the valid
// range of a channel can't be read from here.
const FieldRow TESMO_CORE_COLOR_COLOR[] = {
    {"r", "R", NONE},
    {"g", "G", NONE},
    {"b", "B", NONE},
    {"a", "A", NONE},
};
// The ranges are given as description text only: hue up to 360, saturation and brightness up to
// 100. No min or max is set, so a value such as 400 for hue is not excluded by the limits. The
// square brackets mean that both ends are included.
const FieldRow TESMO_CORE_COLOR_HSV[] = {
    {"hue", "Hue", exact(" [0; 360] range")},
    {"saturation", "Saturation", exact(" [0; 100] range")},
    {"brightness", "Brightness", exact(" [0; 100] range")},
};
// One container of points; the pair of location and colour that makes up a point is listed
// separately below.
const FieldRow TESMO_CORE_COLOR_GRADIENT_COLORGRADIENT[] = {
    {"points", "Points", NONE},
};
// A point pairs a location with a colour. No limits are stated for the location, so a range such
// as 0 to 1 shouldn't be assumed from this row.
const FieldRow TESMO_CORE_COLOR_GRADIENT_GRADIENTPOINT[] = {
    {"location", "Location", NONE},
    {"color", "Color", NONE},
};
// The three vertex indices of a triangle sit in one unnamed field, so there is one row. In TYPES
// its path starts with tesmo_math while the package is tesmo-core, which shows that the package
// can't be worked out from the path.
const FieldRow TESMO_MATH_TRIANGLEDEFINITION[] = {
    {"0", "0", NONE},
};
// Three plain rows: the current angle, the target and the speed at which one approaches the other.
// The unit of the angles is not stated here. As with TriangleDefinition, the package in TYPES is
// tesmo-core.
const FieldRow TESMO_MATH_SMOOTHANGLE[] = {
    {"angle", "Angle", NONE},
    {"target", "Target", NONE},
    {"speed", "Speed", NONE},
};
// The field name itself has a capital letter, as with Index and Generation on the handles. With no
// underscore in it, name and display name come out the same.
const FieldRow TESMO_CORE_DYNTYPE_DYNTYPEWRAPPER[] = {
    {"Content", "Content", NONE},
};
// A tuple type around one value. It is named in NAMED as well, whereas DynTypeWrapper is found
// only in TYPES.
const FieldRow TESMO_CORE_DYNTYPE_DYNTYPECONTAINER[] = {
    {"0", "0", NONE},
};
// For five of the tests and stages, an empty option switches the stage off: culling, stencil test,
// depth test, blending and scissor test. No separate enable flags exist for them, so a missing
// value is a valid state and not an error. The depth_write flag is independent of depth_test,
// which allows testing against the depth buffer without writing to it.
const FieldRow TESMO_GRAPHICS_DRAWPARAMETERS[] = {
    {"cull_face", "Cull Face", exact(" An optional cull face. If [`None`], then the culling is disabled.")},
    {"color_write", "Color Write", exact(" Color write mask.")},
    {"depth_write", "Depth Write",
     exact(" A flag, that defines whether the depth values should be written to the depth buffer o"
           "r not.")},
    {"stencil_test", "Stencil Test", exact(" Stencil test options. If [`None`], then the stencil test is disabled.")},
    {"depth_test", "Depth Test", exact(" Depth test options. If [`None`], then the depth test is disabled.")},
    {"blend", "Blend", exact(" Blending options. If [`None`], then the blending is disabled.")},
    {"stencil_op", "Stencil Op", exact(" Stencil operation.")},
    {"scissor_box", "Scissor Box", exact(" Optional scissor box. If [`None`], then the scissor test is disabled.")},
};
// Four separate flags, so any mix of channels can be written. By the type's doc text the default
// is true for all of them, which means that a mask has to be changed on purpose to hide a channel.
const FieldRow TESMO_GRAPHICS_COLORMASK[] = {
    {"red", "Red", exact(" A flag, that defines whether the red channel is written or not in a frame buffer.")},
    {"green", "Green", exact(" A flag, that defines whether the green channel is written or not in a frame buffer.")},
    {"blue", "Blue", exact(" A flag, that defines whether the blue channel is written or not in a frame buffer.")},
    {"alpha", "Alpha", exact(" A flag, that defines whether the alpha channel is written or not in a frame buffer.")},
};
// The operand order matters: the reference stands on the left and the stored stencil value on the
// right. With Less, ref_value 1, a stored value of 2 and mask 3, the test is 1 < 2 and passes.
// With mask 1 it becomes 1 < 0 and fails, since the mask is applied to both sides. The default
// Always passes every pixel whatever the other two fields are.
const FieldRow TESMO_GRAPHICS_STENCILFUNC[] = {
    {"func", "Func",
     exact(" The function that is used to compare the stencil buffer value against `ref_value`. In"
           " this case the incoming value is `ref_value` and the stored value is the stencil buffe"
           "r value for the pixel. So [`CompareFunc::Less`] which means `ref_value` must be less t"
           "han the stencil buffer value or else the pixel will not draw. Default value is [`Compa"
           "reFunc::Always`], which means draw every pixel.")},
    {"ref_value", "Ref Value",
     exact(" Reference value that is used to compare against the current value in the stencil buff"
           "er. Default value is 0.")},
    {"mask", "Mask",
     exact(" A mask value that is used to filter out some bits (using logical AND operation) of a "
           "value in the stencil buffer and the ref value (for example if a [`CompareFunc::Less`] "
           "is used then the entire equation will look like `(ref & mask) < (stencil & mask)`). De"
           "fault value is `0xFFFFFFFF`.")},
};
// Three outcomes get an action each: stencil test failed, depth test failed and depth test passed.
// The names zfail and zpass have no underscore, so they count as one word and display as "Zfail"
// and "Zpass". In write_mask a 0 bit protects: with mask 0x0F only the lower four bits of a
// stencil value can change.
const FieldRow TESMO_GRAPHICS_STENCILOP[] = {
    {"fail", "Fail", exact(" An action that happens when the stencil test has failed.")},
    {"zfail", "Zfail", exact(" An action that happens when the depth test has failed.")},
    {"zpass", "Zpass", exact(" An action that happens when the depth test has passed.")},
    {"write_mask", "Write Mask",
     exact(" Specifies a bit mask to enable and disable writing of individual bits in the stencil "
           "planes. Initially, the mask is all 1's, which means that all bits of the stencil buffe"
           "r may be written by the stencil operations specified in `stencil_op`. 0 bits protect t"
           "he corresponding bits of the stencil from changing.")},
};
// Splits blending in two: func supplies the factors by which source and destination are
// multiplied, and equation tells how the two products are combined. Both have their own rows
// below.
const FieldRow TESMO_GRAPHICS_BLENDPARAMETERS[] = {
    {"func", "Func", exact(" Blending function, see [`BlendFunc`] for more info.")},
    {"equation", "Equation", exact(" Blending equation, see [`BlendEquation`] for more info.")},
};
// RGB and alpha have separate factor pairs. With source factor s and destination factor d, and
// addition as the equation, a channel becomes src * s + dst * d. The default named in the type's
// doc text, replacing the destination by the source, amounts to s = 1 and d = 0.
const FieldRow TESMO_GRAPHICS_BLENDFUNC[] = {
    {"sfactor", "Sfactor",
     exact(" Factor for the source (the value that is produced by a shader) in the blending equati"
           "on (RGB part).")},
    {"dfactor", "Dfactor",
     exact(" Factor for the destination (the value that is already in a frame buffer) in the blend"
           "ing equation (RGB part).")},
    {"alpha_sfactor", "Alpha Sfactor",
     exact(" Factor for the source (the value that is produced by a shader) in the blending equati"
           "on (alpha part).")},
    {"alpha_dfactor", "Alpha Dfactor",
     exact(" Factor for the destination (the value that is already in a frame buffer) in the blend"
           "ing equation (alpha part).")},
};
// Mirrors the split in the blend factors: one operation for the colour channels and one for alpha,
// which can differ. The display name of rgb is "Rgb", as only the first letter is raised.
const FieldRow TESMO_GRAPHICS_BLENDEQUATION[] = {
    {"rgb", "Rgb", exact(" An operation for RGB part.")},
    {"alpha", "Alpha", exact(" An operation for alpha part.")},
};
// The origin is at the bottom of the rectangle, so y is the lower edge and the upper one is y +
// height. A box with y 10 and height 20 covers 10 to 30 from the bottom. Code that counts rows
// from the top has to convert first.
const FieldRow TESMO_GRAPHICS_SCISSORBOX[] = {
    {"x", "X", exact(" X coordinate of the box's origin.")},
    {"y", "Y", exact(" Y coordinate of the box's origin. Located at the bottom of the rectangle.")},
    {"width", "Width", exact(" Width of the box.")},
    {"height", "Height", exact(" Height of the box.")},
};
// Both variants hold one buffer in an unnamed field. The difference lies in what they hold: the
// generic buffer allows random access and the streaming one does not, as their doc texts in TYPES
// say.
const FieldRow TESMO_SOUND_BUFFER_SOUNDBUFFER[] = {
    {"Generic@0", "0", NONE, {}, PLAIN},
    {"Streaming@0", "0", NONE, {}, PLAIN},
};
// Samples of the channels alternate, so in a stereo buffer the sample of frame n and channel c is
// at 2 * n + c; the right channel of frame 3 is at index 7. For a streaming buffer the samples are
// only the decoded part at hand, so their number doesn't give the length of the sound.
const FieldRow TESMO_SOUND_BUFFER_GENERIC_GENERICBUFFER[] = {
    {"samples", "Samples",
     exact(" Interleaved decoded samples (mono sounds: L..., stereo sounds: LR...) For streaming b"
           "uffers it contains only small part of decoded data (usually something around 1 sec).")},
    {"channel_count", "Channel Count", NONE},
    {"sample_rate", "Sample Rate", NONE},
    {"channel_duration_in_samples", "Channel Duration In Samples", NONE},
};
// A wrapper around the sample container, hence the unnamed field. GenericBuffer refers to it
// through its samples field.
const FieldRow TESMO_SOUND_BUFFER_GENERIC_SAMPLES[] = {
    {"0", "0", NONE},
};
// A streaming buffer contains a generic one for the part decoded so far. The use_count is there
// because a second source would need another position in the stream, and the buffer offers no
// random access; one user at a time is the rule its description sets.
const FieldRow TESMO_SOUND_BUFFER_STREAMING_STREAMINGBUFFER[] = {
    {"generic", "Generic", NONE},
    {"use_count", "Use Count",
     exact(" Count of sources that share this buffer, it is important to keep only one user of str"
           "eaming buffer, because streaming buffer does not allow random access.")},
};
// A single switch that selects between the two sound buffer kinds on import. By its description, a
// true value means a streaming buffer.
const FieldRow TESMO_SOUND_BUFFER_LOADER_SOUNDBUFFERIMPORTOPTIONS[] = {
    {"stream", "Stream", exact(" Whether the buffer is streaming or not.")},
};
// The rows give an id, a binding to a property and the key frames. The id is what the track
// bindings of an animation use as their map key, so it joins this list to TrackBinding above.
const FieldRow TESMO_ANIMATION_TRACK_TRACK[] = {
    {"binding", "Binding", NONE},
    {"frames", "Frames", NONE},
    {"id", "Id", NONE},
};
// A container holds curves and the kind of value they produce. By the doc text of Track there are
// up to four curves, which is enough for a value with four components.
const FieldRow TESMO_ANIMATION_CONTAINER_TRACKDATACONTAINER[] = {
    {"curves", "Curves", NONE},
    {"kind", "Kind", NONE},
};
// Only the Property variant has fields, so both rows carry its prefix. The variant list still
// names Position, Scale and Rotation, and so has four entries where this array has two rows. The
// number of rows therefore says nothing about the number of variants.
const FieldRow TESMO_ANIMATION_VALUE_VALUEBINDING[] = {
    {"Property@name", "Name", exact(" A path to a property (`foo.bar.baz[1]user@example.com`)")},
    {"Property@value_type", "Value Type", exact(" Actual property type (only numeric properties are supported).")},
};
// One unnamed value per variant, in the order Weight, Rule, Index, SamplingPoint. The variant
// Index is unrelated to the Index field of the handles; the @0 marks it as a variant.
const FieldRow TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETER[] = {
    {"Weight@0", "0", NONE},
    {"Rule@0", "0", NONE},
    {"Index@0", "0", NONE},
    {"SamplingPoint@0", "0", NONE},
};
// Gives a parameter its name, since the Parameter enum holds the value only. ParameterContainer
// keeps the definitions in its parameters field.
const FieldRow TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETERDEFINITION[] = {
    {"name", "Name", exact(" Name of the parameter.")},
    {"value", "Value", exact(" Value of the parameter.")},
};
// Seven rows for four variants: one for Line, two for Rectangle, one for Cube and three for
// Volume. The names width and height occur in both Rectangle and Volume, and their display names
// are equal, so the variant prefix is needed to tell them apart. Cube has only a size, because
// width and height of a face are the same.
const FieldRow TESMO_TEXTURE_TEXTUREKIND[] = {
    {"Line@length", "Length", exact(" Length of the texture.")},
    {"Rectangle@width", "Width", exact(" Width of the texture.")},
    {"Rectangle@height", "Height", exact(" Height of the texture.")},
    {"Cube@size", "Size", exact(" Width and height of the cube face.")},
    {"Volume@width", "Width", exact(" Width of the volume.")},
    {"Volume@height", "Height", exact(" Height of the volume.")},
    {"Volume@depth", "Depth", exact(" Depth of the volume.")},
};
// A tuple type around the raw data. The layout of these bytes depends on the texture's kind and
// pixel_kind, which are separate fields of Texture.
const FieldRow TESMO_TEXTURE_TEXTUREBYTES[] = {
    {"0", "0", NONE},
};
// Eleven of the fourteen names also exist on Texture, while compression, mip_filter and
// flip_green_channel exist only for the import. The order here is independent of that list and has
// to be kept as it is. The doc text in TYPES contains a sample options file, whose indentation and
// line breaks count as compared characters.
const FieldRow TESMO_TEXTURE_TEXTUREIMPORTOPTIONS[] = {
    {"minification_filter", "Minification Filter", NONE},
    {"magnification_filter", "Magnification Filter", NONE},
    {"s_wrap_mode", "S Wrap Mode", NONE},
    {"t_wrap_mode", "T Wrap Mode", NONE},
    {"r_wrap_mode", "R Wrap Mode", NONE},
    {"anisotropy", "Anisotropy", NONE},
    {"compression", "Compression", NONE},
    {"mip_filter", "Mip Filter", NONE},
    {"flip_green_channel", "Flip Green Channel", NONE},
    {"base_level", "Base Level", NONE},
    {"max_level", "Max Level", NONE},
    {"min_lod", "Min Lod", NONE},
    {"max_lod", "Max Lod", NONE},
    {"lod_bias", "Lod Bias", NONE},
};
// Eight of the ten fields are INHERITABLE; base and render_target are not. The camera has an
// enabled field of its own besides the one in Base, and as rows belong to their type's path the
// two don't collide. No limits are stated, not even for hdr_adaptation_speed.
const FieldRow TESMO_IMPL_SCENE_CAMERA_CAMERA[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"projection", "Projection", NONE, {}, INHERITABLE},
    {"viewport", "Viewport", NONE, {}, INHERITABLE},
    {"enabled", "Enabled", NONE, {}, INHERITABLE},
    {"environment", "Environment", NONE, {}, INHERITABLE},
    {"exposure", "Exposure", NONE, {}, INHERITABLE},
    {"color_grading_lut", "Color Grading Lut", NONE, {}, INHERITABLE},
    {"color_grading_enabled", "Color Grading Enabled", NONE, {}, INHERITABLE},
    {"hdr_adaptation_speed", "Hdr Adaptation Speed", NONE, {}, INHERITABLE},
    {"render_target", "Render Target", NONE, {}, PLAIN},
};
// Size alone has limits, from 0.0 upward in steps of 0.1. Mirroring is done by flip_x and flip_y,
// so a negative size isn't needed for it. The rotation has neither limits nor a description that
// would give its unit.
const FieldRow TESMO_IMPL_SCENE_SPRITE_SPRITE[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"uv_rect", "Uv Rect", NONE, {}, INHERITABLE},
    {"material", "Material", NONE, {}, INHERITABLE},
    {"color", "Color", NONE, {}, INHERITABLE},
    {"size", "Size", NONE, {.min = 0.0, .step = 0.1}, INHERITABLE},
    {"rotation", "Rotation", NONE, {}, INHERITABLE},
    {"flip_x", "Flip X", NONE, {}, INHERITABLE},
    {"flip_y", "Flip Y", NONE, {}, INHERITABLE},
};
// The layer has a minimum of 0.0 and no step, so the step keeps whatever default the limits have.
// The other rows have no limits. The type's doc text is stated by its opening sentence only.
const FieldRow TESMO_IMPL_SCENE_DECAL_DECAL[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"diffuse_texture", "Diffuse Texture", NONE, {}, INHERITABLE},
    {"normal_texture", "Normal Texture", NONE, {}, INHERITABLE},
    {"color", "Color", NONE, {}, INHERITABLE},
    {"layer", "Layer", NONE, {.min = 0.0}, INHERITABLE},
};
// Has material, colour, uv_rect and the two flips like the sprite, but in another order and
// without size and rotation. Placing and scaling are left to the transform of the base node.
const FieldRow TESMO_IMPL_SCENE_DIM2_RECTANGLE_RECTANGLE[] = {
    {"base", "Base", NONE, {}, PLAIN},
    {"color", "Color", NONE, {}, INHERITABLE},
    {"uv_rect", "Uv Rect", NONE, {}, INHERITABLE},
    {"material", "Material", NONE, {}, INHERITABLE},
    {"flip_x", "Flip X", NONE, {}, INHERITABLE},
    {"flip_y", "Flip Y", NONE, {}, INHERITABLE},
};
// Descriptions are left open for all but audio_bus, yet limits are stated, so ANY and limits are
// independent of each other. Panning is the only row with both ends fixed, -1.0 to 1.0, which at
// 0.05 makes 40 steps. Gain and pitch start at 0.0 without a maximum, so values above 1.0 are
// allowed. The playback_time has a minimum but no step.
const FieldRow TESMO_IMPL_SCENE_SOUND_SOUND[] = {
    {"base", "Base", ANY, {}, PLAIN},
    {"buffer", "Buffer", ANY, {}, INHERITABLE},
    {"play_once", "Play Once", ANY, {}, INHERITABLE},
    {"gain", "Gain", ANY, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"panning", "Panning", ANY, {.min = -1.0, .max = 1.0, .step = 0.05}, INHERITABLE},
    {"status", "Status", ANY, {}, INHERITABLE},
    {"looping", "Looping", ANY, {}, INHERITABLE},
    {"pitch", "Pitch", ANY, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"radius", "Radius", ANY, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"max_distance", "Max Distance", ANY, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"rolloff_factor", "Rolloff Factor", ANY, {.min = 0.0, .step = 0.05}, INHERITABLE},
    {"playback_time", "Playback Time", ANY, {.min = 0.0}, INHERITABLE},
    {"spatial_blend", "Spatial Blend", ANY, {}, INHERITABLE},
    {"audio_bus",
     "Audio Bus",
     exact(" A name of a sound effect to which the sound will attach to when instantiated."),
     {},
     INHERITABLE},
};
// A listener adds no reflected field of its own to the base node. Its behaviour, such as the last
// of several listeners taking priority, is told only in the long doc text in TYPES.
const FieldRow TESMO_IMPL_SCENE_SOUND_LISTENER_LISTENER[] = {
    {"base", "Base", ANY, {}, PLAIN},
};
// Has the same single row as the listener. The type exists to mark a point in space, so the base
// node with its transform is enough.
const FieldRow TESMO_IMPL_SCENE_PIVOT_PIVOT[] = {
    {"base", "Base", ANY, {}, PLAIN},
};
// Two fields are PLAIN, base and rng, and the remaining eight are INHERITABLE. Texts and limits
// are left open, so a missing minimum on fadeout_margin or visible_distance doesn't mean that none
// exists.
const FieldRow TESMO_IMPL_SCENE_PARTICLE_SYSTEM_PARTICLESYSTEM[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"emitters", "Emitters", ANY, {.given = false}, INHERITABLE},
    {"material", "Material", ANY, {.given = false}, INHERITABLE},
    {"acceleration", "Acceleration", ANY, {.given = false}, INHERITABLE},
    {"color_over_lifetime", "Color Over Lifetime", ANY, {.given = false}, INHERITABLE},
    {"is_playing", "Is Playing", ANY, {.given = false}, INHERITABLE},
    {"visible_distance", "Visible Distance", ANY, {.given = false}, INHERITABLE},
    {"coordinate_system", "Coordinate System", ANY, {.given = false}, INHERITABLE},
    {"fadeout_margin", "Fadeout Margin", ANY, {.given = false}, INHERITABLE},
    {"rng", "Rng", ANY, {.given = false}, PLAIN},
};
// The blend_shapes_property_name is PLAIN although the blend_shapes field next to it is
// INHERITABLE. The flags differ within one feature, so they shouldn't be copied from a
// neighbouring row.
const FieldRow TESMO_IMPL_SCENE_MESH_MESH[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"surfaces", "Surfaces", ANY, {.given = false}, INHERITABLE},
    {"render_path", "Render Path", ANY, {.given = false}, INHERITABLE},
    {"batching_mode", "Batching Mode", ANY, {.given = false}, INHERITABLE},
    {"blend_shapes_property_name", "Blend Shapes Property Name", ANY, {.given = false}, PLAIN},
    {"blend_shapes", "Blend Shapes", ANY, {.given = false}, INHERITABLE},
};
// Shares z_near and z_far with the projections, and the two environment fields with
// SceneRenderingOptions, by name only. Here the seven fields after base are INHERITABLE, while the
// projection rows are PLAIN.
const FieldRow TESMO_IMPL_SCENE_PROBE_REFLECTIONPROBE[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"rendering_position", "Rendering Position", ANY, {.given = false}, INHERITABLE},
    {"resolution", "Resolution", ANY, {.given = false}, INHERITABLE},
    {"z_near", "Z Near", ANY, {.given = false}, INHERITABLE},
    {"z_far", "Z Far", ANY, {.given = false}, INHERITABLE},
    {"update_mode", "Update Mode", ANY, {.given = false}, INHERITABLE},
    {"ambient_lighting_color", "Ambient Lighting Color", ANY, {.given = false}, INHERITABLE},
    {"environment_lighting_source", "Environment Lighting Source", ANY, {.given = false}, INHERITABLE},
};
// The group holds a list of levels, and the contents of one level are listed next. Base refers to
// the group through its lod_group field.
const FieldRow TESMO_IMPL_SCENE_BASE_LODGROUP[] = {
    {"levels", "Levels", ANY, {.given = false}, PLAIN},
};
// Begin and end bound the range in which a level applies, and objects names what belongs to it.
// The limits are left open, so no rule such as begin < end is stated here.
const FieldRow TESMO_IMPL_SCENE_BASE_LEVELOFDETAIL[] = {
    {"begin", "Begin", ANY, {.given = false}, PLAIN},
    {"end", "End", ANY, {.given = false}, PLAIN},
    {"objects", "Objects", ANY, {.given = false}, PLAIN},
};
// One field, the seed. The particle system's rng row is PLAIN, and so is this one.
const FieldRow TESMO_IMPL_SCENE_PARTICLE_SYSTEM_PARTICLESYSTEMRNG[] = {
    {"rng_seed", "Rng Seed", ANY, {.given = false}, PLAIN},
};
// For each of the three axes there is a switch followed by a pair of angles, giving 3 * 2 = 6
// rows. The switch comes before its range on each axis, and that interleaved order has to be kept.
const FieldRow TESMO_IMPL_SCENE_JOINT_BALLJOINT[] = {
    {"x_limits_enabled", "X Limits Enabled", ANY, {.given = false}, PLAIN},
    {"x_limits_angles", "X Limits Angles", ANY, {.given = false}, PLAIN},
    {"y_limits_enabled", "Y Limits Enabled", ANY, {.given = false}, PLAIN},
    {"y_limits_angles", "Y Limits Angles", ANY, {.given = false}, PLAIN},
    {"z_limits_enabled", "Z Limits Enabled", ANY, {.given = false}, PLAIN},
    {"z_limits_angles", "Z Limits Angles", ANY, {.given = false}, PLAIN},
};
// One switch and one range are enough, as the joint moves along a single axis. The names are the
// same as for RevoluteJoint, where the range is an angle in radians; that unit doesn't carry over
// to this joint.
const FieldRow TESMO_IMPL_SCENE_JOINT_PRISMATICJOINT[] = {
    {"limits_enabled", "Limits Enabled", ANY, {.given = false}, PLAIN},
    {"limits", "Limits", ANY, {.given = false}, PLAIN},
};
// Equal to the 3D prismatic joint and kept under the dim2 path. Both leave texts and limits open.
const FieldRow TESMO_IMPL_SCENE_DIM2_JOINT_PRISMATICJOINT[] = {
    {"limits_enabled", "Limits Enabled", ANY, {.given = false}, PLAIN},
    {"limits", "Limits", ANY, {.given = false}, PLAIN},
};
// The display name of physics2d is "Physics 2 D", because a word break falls before the digit and
// again after it. The instance_id_map field is read-only, but this row leaves the limits ungiven
// and so can't say so; the entry in READ_ONLY states it instead.
const FieldRow TESMO_IMPL_SCENE_GRAPH_GRAPH[] = {
    {"pool", "Pool", ANY, {.given = false}, PLAIN},
    {"user_data", "User Data", ANY, {.given = false}, PLAIN},
    {"physics", "Physics", ANY, {.given = false}, PLAIN},
    {"physics2d", "Physics 2 D", ANY, {.given = false}, PLAIN},
    {"lightmap", "Lightmap", ANY, {.given = false}, PLAIN},
    {"instance_id_map", "Instance Id Map", ANY, {.given = false}, PLAIN},
};
// The navmesh field is INHERITABLE and read-only at once. As the limits are not given here, the
// read-only part is stated by the entry in READ_ONLY.
const FieldRow TESMO_IMPL_SCENE_NAVMESH_NAVIGATIONALMESH[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"navmesh", "Navmesh", ANY, {.given = false}, INHERITABLE},
};
// The limbs form a tree that starts at root_limb, and each limb holds its own children. This is
// why one field on the ragdoll is enough to reach the whole body.
const FieldRow TESMO_IMPL_SCENE_RAGDOLL_RAGDOLL[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"character_rigid_body", "Character Rigid Body", ANY, {.given = false}, INHERITABLE},
    {"is_active", "Is Active", ANY, {.given = false}, INHERITABLE},
    {"root_limb", "Root Limb", ANY, {.given = false}, INHERITABLE},
    {"deactivate_colliders", "Deactivate Colliders", ANY, {.given = false}, INHERITABLE},
};
// Of the ten fields, base and holes_enabled are PLAIN and the others INHERITABLE. The chunks field
// is also listed in FIXED_SIZE, since its number of entries isn't meant to be edited directly. The
// other fields with a size or a chunk count are not in that list.
const FieldRow TESMO_IMPL_SCENE_TERRAIN_TERRAIN[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"holes_enabled", "Holes Enabled", ANY, {.given = false}, PLAIN},
    {"layers", "Layers", ANY, {.given = false}, INHERITABLE},
    {"chunk_size", "Chunk Size", ANY, {.given = false}, INHERITABLE},
    {"width_chunks", "Width Chunks", ANY, {.given = false}, INHERITABLE},
    {"length_chunks", "Length Chunks", ANY, {.given = false}, INHERITABLE},
    {"height_map_size", "Height Map Size", ANY, {.given = false}, INHERITABLE},
    {"block_size", "Block Size", ANY, {.given = false}, INHERITABLE},
    {"mask_size", "Mask Size", ANY, {.given = false}, INHERITABLE},
    {"chunks", "Chunks", ANY, {.given = false}, INHERITABLE},
};
// The auto_apply field is PLAIN although it is the player's own setting and not part of the base.
// Own fields are thus not INHERITABLE by rule, and the flag has to be looked up for each one.
const FieldRow TESMO_IMPL_SCENE_ANIMATION_ANIMATIONPLAYER[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"animations", "Animations", ANY, {.given = false}, INHERITABLE},
    {"auto_apply", "Auto Apply", ANY, {.given = false}, PLAIN},
};
// Two variants with one unnamed field each. The field lists of the two projections are separate:
// the orthographic one above states texts and limits, the perspective one below leaves them open.
const FieldRow TESMO_IMPL_SCENE_CAMERA_PROJECTION[] = {
    {"Perspective@0", "0", ANY, {.given = false}, PLAIN},
    {"Orthographic@0", "0", ANY, {.given = false}, PLAIN},
};
// Differs from the orthographic projection in having fov, placed first, instead of vertical_size,
// placed last. The plane distances have the same names, but the minimum of 0.0 stated there is not
// stated here.
const FieldRow TESMO_IMPL_SCENE_CAMERA_PERSPECTIVEPROJECTION[] = {
    {"fov", "Fov", ANY, {.given = false}, PLAIN},
    {"z_near", "Z Near", ANY, {.given = false}, PLAIN},
    {"z_far", "Z Far", ANY, {.given = false}, PLAIN},
};
// Six faces in opposing pairs: front and back, left and right, top and bottom. The rows are laid
// out two to a line, so each line is one pair and the order runs across.
const FieldRow TESMO_IMPL_SCENE_SKYBOX_SKYBOX[] = {
    {"front", "Front", ANY, {.given = false}, PLAIN}, {"back", "Back", ANY, {.given = false}, PLAIN},
    {"left", "Left", ANY, {.given = false}, PLAIN},   {"right", "Right", ANY, {.given = false}, PLAIN},
    {"top", "Top", ANY, {.given = false}, PLAIN},     {"bottom", "Bottom", ANY, {.given = false}, PLAIN},
};
// A wrapper around one value. Its last path part, Container, is common, so the navmesh part of the
// path is needed to identify it.
const FieldRow TESMO_IMPL_SCENE_NAVMESH_CONTAINER[] = {
    {"0", "0", ANY, {.given = false}, PLAIN},
};
// A limb links a bone of the model to a physical one and holds further limbs in children. The type
// therefore contains itself through that list, and code that walks its fields has to go down level
// by level.
const FieldRow TESMO_IMPL_SCENE_RAGDOLL_LIMB[] = {
    {"bone", "Bone", ANY, {.given = false}, PLAIN},
    {"physical_bone", "Physical Bone", ANY, {.given = false}, PLAIN},
    {"children", "Children", ANY, {.given = false}, PLAIN},
};
// A chunk reflects only its height map. The data chunk of a tile map further down also ends in
// Chunk in its path but is another type, with an unnamed field.
const FieldRow TESMO_IMPL_SCENE_TERRAIN_CHUNK[] = {
    {"heightmap", "Heightmap", ANY, {.given = false}, PLAIN},
};
// Four of the five fields are names of material properties, not the data itself. The terrain uses
// them to find the places in the layer's material where masks, height map and offsets go, so they
// have to match the names in the material's shader.
const FieldRow TESMO_IMPL_SCENE_TERRAIN_LAYER[] = {
    {"material", "Material", ANY, {.given = false}, PLAIN},
    {"mask_property_name", "Mask Property Name", ANY, {.given = false}, PLAIN},
    {"height_map_property_name", "Height Map Property Name", ANY, {.given = false}, PLAIN},
    {"hole_mask_property_name", "Hole Mask Property Name", ANY, {.given = false}, PLAIN},
    {"node_uv_offsets_property_name", "Node Uv Offsets Property Name", ANY, {.given = false}, PLAIN},
};
// Takes half the height, as the cone shape does. The cylinder emitter takes the full height, so
// the two numbers differ by a factor of two for the same size.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_CYLINDERSHAPE[] = {
    {"half_height", "Half Height", ANY, {.given = false}, PLAIN},
    {"radius", "Radius", ANY, {.given = false}, PLAIN},
};
// Texts and limits are open here, while the 2D cuboid states a minimum of 0.001 and a step of
// 0.05. The 2D values shouldn't be taken as stated for this type.
const FieldRow TESMO_IMPL_SCENE_COLLIDER_CUBOIDSHAPE[] = {
    {"half_extents", "Half Extents", ANY, {.given = false}, PLAIN},
};
// The 2D twin of the geometry source above. It marks the limits as not given, which the 3D one
// doesn't do.
const FieldRow TESMO_IMPL_SCENE_DIM2_COLLIDER_GEOMETRYSOURCE[] = {
    {"0", "0", ANY, {.given = false}, PLAIN},
};
// Rotation is locked per axis by three flags, while translation has one flag for all axes. Base is
// PLAIN and the other fifteen fields are INHERITABLE. The last row, mass_properties_type, refers
// to the enum whose Additional variant has the centre of mass and the inertia.
const FieldRow TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODY[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"lin_vel", "Lin Vel", ANY, {.given = false}, INHERITABLE},
    {"ang_vel", "Ang Vel", ANY, {.given = false}, INHERITABLE},
    {"lin_damping", "Lin Damping", ANY, {.given = false}, INHERITABLE},
    {"ang_damping", "Ang Damping", ANY, {.given = false}, INHERITABLE},
    {"body_type", "Body Type", ANY, {.given = false}, INHERITABLE},
    {"mass", "Mass", ANY, {.given = false}, INHERITABLE},
    {"x_rotation_locked", "X Rotation Locked", ANY, {.given = false}, INHERITABLE},
    {"y_rotation_locked", "Y Rotation Locked", ANY, {.given = false}, INHERITABLE},
    {"z_rotation_locked", "Z Rotation Locked", ANY, {.given = false}, INHERITABLE},
    {"translation_locked", "Translation Locked", ANY, {.given = false}, INHERITABLE},
    {"ccd_enabled", "Ccd Enabled", ANY, {.given = false}, INHERITABLE},
    {"can_sleep", "Can Sleep", ANY, {.given = false}, INHERITABLE},
    {"dominance", "Dominance", ANY, {.given = false}, INHERITABLE},
    {"gravity_scale", "Gravity Scale", ANY, {.given = false}, INHERITABLE},
    {"mass_properties_type", "Mass Properties Type", ANY, {.given = false}, INHERITABLE},
};
// Thirteen rows against sixteen in 3D: one rotation_locked takes the place of three axis flags,
// and mass_properties_type is missing, so 16 - 2 - 1 = 13. In a plane there is only one way to
// rotate, so one flag is enough.
const FieldRow TESMO_IMPL_SCENE_DIM2_RIGIDBODY_RIGIDBODY[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"lin_vel", "Lin Vel", ANY, {.given = false}, INHERITABLE},
    {"ang_vel", "Ang Vel", ANY, {.given = false}, INHERITABLE},
    {"lin_damping", "Lin Damping", ANY, {.given = false}, INHERITABLE},
    {"ang_damping", "Ang Damping", ANY, {.given = false}, INHERITABLE},
    {"body_type", "Body Type", ANY, {.given = false}, INHERITABLE},
    {"mass", "Mass", ANY, {.given = false}, INHERITABLE},
    {"rotation_locked", "Rotation Locked", ANY, {.given = false}, INHERITABLE},
    {"translation_locked", "Translation Locked", ANY, {.given = false}, INHERITABLE},
    {"ccd_enabled", "Ccd Enabled", ANY, {.given = false}, INHERITABLE},
    {"can_sleep", "Can Sleep", ANY, {.given = false}, INHERITABLE},
    {"dominance", "Dominance", ANY, {.given = false}, INHERITABLE},
    {"gravity_scale", "Gravity Scale", ANY, {.given = false}, INHERITABLE},
};
// One switch and one pair of angles, where the 3D ball joint needs three of each. The range is
// called limits_angles here, unlike the plain limits of the prismatic joint.
const FieldRow TESMO_IMPL_SCENE_DIM2_JOINT_BALLJOINT[] = {
    {"limits_enabled", "Limits Enabled", ANY, {.given = false}, PLAIN},
    {"limits_angles", "Limits Angles", ANY, {.given = false}, PLAIN},
};
// The first field is base_light and not base, because a light builds on BaseLight, which in turn
// has the base node as its own base. Reaching the node's transform takes one step more than for
// other nodes.
const FieldRow TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_DIRECTIONALLIGHT[] = {
    {"base_light", "Base Light", ANY, {.given = false}, PLAIN},
    {"csm_options", "Csm Options", ANY, {.given = false}, INHERITABLE},
};
// The outer cone is given as a difference, falloff_angle_delta, on top of hotspot_cone_angle. With
// a hotspot of 40 and a delta of 10 the light would end at 50. Since it is a difference, widening
// the hotspot moves the outer edge along with it.
const FieldRow TESMO_IMPL_SCENE_LIGHT_SPOT_SPOTLIGHT[] = {
    {"base_light", "Base Light", ANY, {.given = false}, PLAIN},
    {"hotspot_cone_angle", "Hotspot Cone Angle", ANY, {.given = false}, INHERITABLE},
    {"falloff_angle_delta", "Falloff Angle Delta", ANY, {.given = false}, INHERITABLE},
    {"shadow_bias", "Shadow Bias", ANY, {.given = false}, INHERITABLE},
    {"distance", "Distance", ANY, {.given = false}, INHERITABLE},
    {"cookie_texture", "Cookie Texture", ANY, {.given = false}, INHERITABLE},
};
// Has shadow_bias in common with the spot light, and radius where that one has distance. The names
// differ between the light kinds and must not be unified.
const FieldRow TESMO_IMPL_SCENE_LIGHT_POINT_POINTLIGHT[] = {
    {"base_light", "Base Light", ANY, {.given = false}, PLAIN},
    {"shadow_bias", "Shadow Bias", ANY, {.given = false}, INHERITABLE},
    {"radius", "Radius", ANY, {.given = false}, INHERITABLE},
};
// The state machine and the animation player are separate nodes, joined by the handle in
// animation_player. The machine only blends what the player provides, so without a valid handle
// there is nothing to blend.
const FieldRow TESMO_IMPL_SCENE_ANIMATION_ABSM_ANIMATIONBLENDINGSTATEMACHINE[] = {
    {"base", "Base", ANY, {.given = false}, PLAIN},
    {"machine", "Machine", ANY, {.given = false}, INHERITABLE},
    {"animation_player", "Animation Player", ANY, {.given = false}, INHERITABLE},
};
// Each variant has one named field, and the names differ: far_planes holds distances, fractions
// holds parts of the whole range. With a range of 200, the fraction 0.25 corresponds to a far
// plane at 50.
const FieldRow TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_FRUSTUMSPLITOPTIONS[] = {
    {"Absolute@far_planes", "Far Planes", ANY, {.given = false}, PLAIN},
    {"Relative@fractions", "Fractions", ANY, {.given = false}, PLAIN},
};
// One field for the whole content. The tile map itself doesn't list this type among its fields.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_DATA_TILEMAPDATA[] = {
    {"content", "Content", ANY, {.given = false}, PLAIN},
};
// A tuple type with one field. It shares its last path part with the terrain chunk, and only the
// path through tilemap::data tells them apart.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_DATA_CHUNK[] = {
    {"0", "0", ANY, {.given = false}, PLAIN},
};
// Custom@0 is the only row, since a field list names only variants that hold something. The value
// behind it is the custom collider resource, whose contents are listed next.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_TILECOLLIDER[] = {
    {"Custom@0", "0", ANY, {.given = false}, PLAIN},
};
// A mesh in two parts: the triangles refer to the vertices by position. Removing a vertex
// therefore requires the triangles to be renumbered.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_CUSTOMTILECOLLIDER[] = {
    {"vertices", "Vertices", ANY, {.given = false}, PLAIN},
    {"triangles", "Triangles", ANY, {.given = false}, PLAIN},
};
// The brush refers to a tile set and holds its macros. The macro list has its own type,
// BrushMacroInstanceList, entered below.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_BRUSH_TILEMAPBRUSH[] = {
    {"tile_set", "Tile Set", ANY, {.given = false}, PLAIN},
    {"macros", "Macros", ANY, {.given = false}, PLAIN},
};
// A wrapper around the list of macro instances. The fields of one instance are those of
// BrushMacroData above.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_BRUSH_BRUSHMACROINSTANCELIST[] = {
    {"0", "0", ANY, {.given = false}, PLAIN},
};
// Splits a tile into what is drawn, material_bounds, and everything else, data. The same TileData
// type is also used on its own in one of the two grid maps.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDEFINITION[] = {
    {"material_bounds", "Material Bounds", ANY, {.given = false}, PLAIN},
    {"data", "Data", ANY, {.given = false}, PLAIN},
};
// Colliders and properties are kept per layer. The layers themselves, with uuid and name, are
// described once in the tile set, and the tile stores only its values for them.
const FieldRow TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDATA[] = {
    {"colliders", "Colliders", ANY, {.given = false}, PLAIN},
    {"color", "Color", ANY, {.given = false}, PLAIN},
    {"properties", "Properties", ANY, {.given = false}, PLAIN},
};
// All four fields are INHERITABLE, although a surface is not a node and has no base row. The flag
// is thus not reserved for scene nodes.
const FieldRow TESMO_IMPL_SCENE_MESH_SURFACE_SURFACE[] = {
    {"data", "Data", ANY, {.given = false}, INHERITABLE},
    {"material", "Material", ANY, {.given = false}, INHERITABLE},
    {"bones", "Bones", ANY, {.given = false}, INHERITABLE},
    {"unique_material", "Unique Material", ANY, {.given = false}, INHERITABLE},
};
// The shape list and the storage for the shape data are separate fields. The weight and name of a
// shape are in BlendShape above.
const FieldRow TESMO_IMPL_SCENE_MESH_SURFACE_BLENDSHAPESCONTAINER[] = {
    {"blend_shapes", "Blend Shapes", ANY, {.given = false}, PLAIN},
    {"blend_shape_storage", "Blend Shape Storage", ANY, {.given = false}, PLAIN},
};
// Only the variant that carries a directory has a field, so there is one row. ModelImportOptions
// refers to this type through its material_search_options field.
const FieldRow TESMO_IMPL_RESOURCE_MODEL_MATERIALSEARCHOPTIONS[] = {
    {"MaterialsDirectory@0", "0", ANY, {.given = false}, PLAIN},
};
// One row, with the description left open but the limits written as {} and not as given = false,
// in contrast to the rows around it.
const FieldRow TESMO_IMPL_RESOURCE_CURVE_CURVERESOURCESTATE[] = {
    {"curve", "Curve", ANY, {}, PLAIN},
};
// Three variants, each holding one of the emitters whose rows stand further up. Those state
// minimums for their sizes, whereas here the limits are not given, as the row stands for the
// emitter as a whole.
const FieldRow TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_EMITTER[] = {
    {"Cuboid@0", "0", ANY, {.given = false}, PLAIN},
    {"Sphere@0", "0", ANY, {.given = false}, PLAIN},
    {"Cylinder@0", "0", ANY, {.given = false}, PLAIN},
};
// The split_options field refers to FrustumSplitOptions above. The directional light reaches both
// through its csm_options field, so they are nested two levels deep.
const FieldRow TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_CSMOPTIONS[] = {
    {"split_options", "Split Options", ANY, {.given = false}, PLAIN},
    {"shadow_bias", "Shadow Bias", ANY, {.given = false}, PLAIN},
};
// From here on the shader types nest one inside the other: a shader has one definition, the
// definition has passes and resources, and a pass has its parameters and two sources.
const FieldRow TESMO_MATERIAL_SHADER_SHADER[] = {
    {"definition", "Definition", exact(" Shader definition contains description of properties and render passes.")},
};
// The disabled_passes field holds names and not passes. A pass that is missing by accident can
// thus be told from one that is left out on purpose, provided that its name is in this list.
const FieldRow TESMO_MATERIAL_SHADER_SHADERDEFINITION[] = {
    {"name", "Name", exact(" A name of the shader.")},
    {"passes", "Passes", exact(" A set of render passes.")},
    {"resources", "Resources", exact(" A set of resource definitions.")},
    {"disabled_passes", "Disabled Passes",
     exact(" A list of names of disabled render passes. It is used to strictly indicate that certa"
           "in passes are intentionally disabled in the rendering process.")},
};
// The draw parameters belong to a pass and not to the shader, so two passes of one shader can
// differ in culling, blending or depth tests.
const FieldRow TESMO_MATERIAL_SHADER_RENDERPASSDEFINITION[] = {
    {"name", "Name", exact(" A name of render pass.")},
    {"draw_parameters", "Draw Parameters", exact(" A set of parameters that will be used in a render pass.")},
    {"vertex_shader", "Vertex Shader", exact(" A source code of vertex shader.")},
    {"fragment_shader", "Fragment Shader", exact(" A source code of fragment shader.")},
};
// A wrapper around the source text. The vertex_shader and fragment_shader fields of a pass hold
// values of this type, so each of them is one step away from the text itself.
const FieldRow TESMO_MATERIAL_SHADER_SHADERSOURCECODE[] = {
    {"0", "0", NONE},
};
// The name does double duty: it has to match the name in the shader source, and the prefix
// "tesmo_" makes the engine fill in the value on its own. A resource of one's own must therefore
// avoid that prefix. The escaped quotes in the text are compared as plain quotes. The binding
// description names the two calls used, one for uniform blocks and one for textures.
const FieldRow TESMO_GRAPHICS_GPU_PROGRAM_SHADERRESOURCEDEFINITION[] = {
    {"name", "Name",
     exact(" The name of the uniform as it appears in the source code, ready to be passed to `glGe"
           "tUniformLocation`. If the name begins with \"tesmo_\" then Tesmo will treat it special"
           "ly and try to automatically generate the uniform's value based on its name, such as \""
           "tesmo_sceneDepth\".")},
    {"kind", "Kind", exact(" A kind of resource.")},
    {"binding", "Binding",
     exact(" Each of a program's active uniform blocks has a corresponding uniform buffer binding "
           "point. Binding points for active uniform blocks are assigned using `glUniformBlockBind"
           "ing`. For textures, `glUniform1i` is used to assign the texture's binding point to the"
           " texture uniform.")},
};
// Joins a name to a kind that carries both the data type and the default value. That kind,
// ShaderPropertyKind, is entered in TYPES as UNLISTED.
const FieldRow TESMO_GRAPHICS_GPU_PROGRAM_SHADERPROPERTY[] = {
    {"name", "Name", exact(" The name of the value in the shader and when editing the value in the material.")},
    {"kind", "Kind", exact(" The property's data type and default value.")},
};
// The one unnamed field behind the untyped field of the nine resource types above. A typed
// resource thus leads to this type and from there to the shared state.
const FieldRow TESMO_RESOURCE_UNTYPED_UNTYPEDRESOURCE[] = {
    {"0", "0", NONE},
};
// Stands in the same order as the Ball@0 to Polyhedron@0 rows, ten names for ten rows. A renamed
// variant has to be changed in both arrays, since the prefix before @ is text and not a reference
// to this list.
const std::string_view TESMO_IMPL_SCENE_COLLIDER_COLLIDERSHAPE_VARIANTS[] = {
    "Ball", "Cylinder", "Cone", "Cuboid", "Capsule", "Segment", "Triangle", "Trimesh", "Heightfield", "Polyhedron"};
// Eight names that match the prefixes of the 2D shape rows. TileMap comes last and exists only in
// 2D.
const std::string_view TESMO_IMPL_SCENE_DIM2_COLLIDER_COLLIDERSHAPE_VARIANTS[] = {
    "Ball", "Cuboid", "Capsule", "Segment", "Triangle", "Trimesh", "Heightfield", "TileMap"};
// Each name has one row in the field list. String and NineSlice are what sets this enum apart from
// NamableValue, which has neither.
const std::string_view TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETPROPERTYVALUE_VARIANTS[] = {"I32", "F32", "String",
                                                                                            "NineSlice"};
// I8 comes first here and is absent from TileSetPropertyValue, so the position of I32 and F32
// differs between the two lists: second and third here, first and second there.
const std::string_view TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NAMABLEVALUE_VARIANTS[] = {"I8", "I32", "F32"};
// RevoluteJoint is last and 3D only, which lets the first three agree in name and position with
// the 2D list.
const std::string_view TESMO_IMPL_SCENE_JOINT_JOINTPARAMS_VARIANTS[] = {"BallJoint", "FixedJoint", "PrismaticJoint",
                                                                        "RevoluteJoint"};
// Three names. Code that maps 3D joints to 2D ones has no target for RevoluteJoint.
const std::string_view TESMO_IMPL_SCENE_DIM2_JOINT_JOINTPARAMS_VARIANTS[] = {"BallJoint", "FixedJoint",
                                                                             "PrismaticJoint"};
// One variant, although it accounts for two field rows: both the centre of mass and the inertia
// carry the prefix Additional.
const std::string_view TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODYMASSPROPERTIESTYPE_VARIANTS[] = {"Additional"};
// Two variants for three field rows, since Auto has two fields. The counts of the two arrays can't
// be used to check one against the other.
const std::string_view TESMO_IMPL_SCENE_CAMERA_EXPOSURE_VARIANTS[] = {"Auto", "Manual"};
// Thirteen names in the order of the field rows. NodeHandle and Handle are different variants, and
// a search for "Handle" as a mere part of the name would hit both, so compare the whole prefix up
// to @.
const std::string_view TESMO_IMPL_SCENE_BASE_PROPERTYVALUE_VARIANTS[] = {
    "NodeHandle", "Handle", "String", "I64", "U64", "I32", "U32", "I16", "U16", "I8", "U8", "F32", "F64"};
// Transform is a kind of page source here and has nothing to do with the scene type
// tesmo_impl::scene::transform::Transform.
const std::string_view TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESETPAGESOURCE_VARIANTS[] = {"Atlas", "Freeform",
                                                                                        "Transform", "Animation"};
// The order puts the random access buffer first and the streaming one second, as in the two field
// rows.
const std::string_view TESMO_SOUND_BUFFER_SOUNDBUFFER_VARIANTS[] = {"Generic", "Streaming"};
// Position, Scale and Rotation hold nothing and so have no field rows; this list is the only place
// that names them. Property is the one variant that appears in both arrays, there as a prefix.
const std::string_view TESMO_ANIMATION_VALUE_VALUEBINDING_VARIANTS[] = {"Position", "Scale", "Rotation", "Property"};
// Matches the four parameter rows one to one. Weight, Rule, Index and SamplingPoint are told apart
// by name only, as each has the same unnamed field.
const std::string_view TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETER_VARIANTS[] = {"Weight", "Rule", "Index",
                                                                                 "SamplingPoint"};
// Goes from one dimension to three, with Cube between Rectangle and Volume. The seven field rows
// follow the same sequence of prefixes.
const std::string_view TESMO_TEXTURE_TEXTUREKIND_VARIANTS[] = {"Line", "Rectangle", "Cube", "Volume"};
// The perspective variant comes first. Both names are prefixes in the projection rows, while the
// types inside have longer names ending in Projection.
const std::string_view TESMO_IMPL_SCENE_CAMERA_PROJECTION_VARIANTS[] = {"Perspective", "Orthographic"};
// Absolute goes with far_planes and Relative with fractions. Swapping the two names would still
// compile but pair each with the other's field.
const std::string_view TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_FRUSTUMSPLITOPTIONS_VARIANTS[] = {"Absolute", "Relative"};
// A single name, written as an array so that the TYPES row can take it in the same form as the
// longer lists.
const std::string_view TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_TILECOLLIDER_VARIANTS[] = {"Custom"};
// Equals the prefix of the one field row of this enum. The name stands for a variant, and the
// directory itself is the unnamed value it holds.
const std::string_view TESMO_IMPL_RESOURCE_MODEL_MATERIALSEARCHOPTIONS_VARIANTS[] = {"MaterialsDirectory"};
// Each name stands for an emitter type with the word Emitter left off: Cuboid for CuboidEmitter
// and so on. The order is that of the field rows.
const std::string_view TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_EMITTER_VARIANTS[] = {"Cuboid", "Sphere", "Cylinder"};

// Each row gives path, package, doc text and fields, and for an enum with fields also its
// variants; where that fifth member is left out, it takes its default. The arrays are passed by
// name, so they have to be defined above this point. The path is the full one, with type arguments
// spelled out, and long ones are split into literals that join without a gap. NO_FIELDS and
// UNLISTED are different statements: the first is used for types like plain enums, the second for
// a few types, such as Material and Scene, whose fields are not set out here.
const TypeRow TYPES[] = {
    {"tesmo_impl::scene::base::Base", "tesmo-impl",
     starts(" Base scene graph node is a simplest possible node, it is used to build more complex"
            " ones using composition.",
            747),
     TESMO_IMPL_SCENE_BASE_BASE},
    {"tesmo_impl::scene::transform::Transform", "tesmo-impl", exact(" See module docs."),
     TESMO_IMPL_SCENE_TRANSFORM_TRANSFORM},
    {"tesmo_impl::scene::light::BaseLight", "tesmo-impl",
     exact(" Light scene node. It contains common properties of light such as color, scattering "
           "factor (per color channel) and other useful properties. Exact behavior defined by "
           "specific light kind."),
     TESMO_IMPL_SCENE_LIGHT_BASELIGHT},
    {"tesmo_impl::scene::base::SceneNodeId", "tesmo-impl",
     exact(" Unique id of a node, that could be used as a reliable \"index\" of the node. This id"
           " is mostly useful for network games."),
     TESMO_IMPL_SCENE_BASE_SCENENODEID},
    {"tesmo_impl::scene::base::ScriptRecord", "tesmo-impl", exact(" A script container record."),
     TESMO_IMPL_SCENE_BASE_SCRIPTRECORD},
    {"tesmo_impl::scene::camera::ColorGradingLut", "tesmo-impl", starts(" Color grading look up table (LUT)."),
     TESMO_IMPL_SCENE_CAMERA_COLORGRADINGLUT},
    {"tesmo_impl::scene::mesh::buffer::VertexAttribute", "tesmo-impl",
     exact(" Vertex attribute is a simple \"bridge\" between raw data and its interpretation. In "
           "other words it defines how to treat raw data in vertex shader."),
     TESMO_IMPL_SCENE_MESH_BUFFER_VERTEXATTRIBUTE},
    {"tesmo_impl::scene::mesh::buffer::BytesStorage", "tesmo-impl", exact(" Bytes storage of a vertex buffer."),
     TESMO_IMPL_SCENE_MESH_BUFFER_BYTESSTORAGE},
    {"tesmo_impl::scene::mesh::buffer::VertexBuffer", "tesmo-impl", starts(" Vertex buffer with dynamic layout."),
     TESMO_IMPL_SCENE_MESH_BUFFER_VERTEXBUFFER},
    {"tesmo_impl::scene::mesh::buffer::TriangleBuffer", "tesmo-impl",
     exact(" A buffer for data that defines connections between vertices."),
     TESMO_IMPL_SCENE_MESH_BUFFER_TRIANGLEBUFFER},
    {"tesmo_impl::scene::mesh::surface::SurfaceData", "tesmo-impl", starts(" Data source of a surface."),
     TESMO_IMPL_SCENE_MESH_SURFACE_SURFACEDATA},
    {"tesmo_impl::scene::graph::physics::IntegrationParameters", "tesmo-impl",
     starts(" Parameters for a time-step of the physics engine."),
     TESMO_IMPL_SCENE_GRAPH_PHYSICS_INTEGRATIONPARAMETERS},
    {"tesmo_impl::scene::graph::physics::PhysicsWorld", "tesmo-impl",
     starts(" Physics world is responsible for physics simulation in the engine."),
     TESMO_IMPL_SCENE_GRAPH_PHYSICS_PHYSICSWORLD},
    {"tesmo_impl::scene::collider::CapsuleShape", "tesmo-impl",
     exact(" Arbitrary capsule shape defined by 2 points (which forms axis) and a radius."),
     TESMO_IMPL_SCENE_COLLIDER_CAPSULESHAPE},
    {"tesmo_impl::scene::dim2::collider::CapsuleShape", "tesmo-impl",
     exact(" Arbitrary capsule shape defined by 2 points (which forms axis) and a radius."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_CAPSULESHAPE},
    {"tesmo_impl::scene::collider::TrimeshShape", "tesmo-impl", exact(" Arbitrary triangle mesh shape."),
     TESMO_IMPL_SCENE_COLLIDER_TRIMESHSHAPE},
    {"tesmo_impl::scene::dim2::collider::TrimeshShape", "tesmo-impl", exact(" Arbitrary triangle mesh shape."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_TRIMESHSHAPE},
    {"tesmo_impl::scene::dim2::joint::Joint", "tesmo-impl",
     exact(" Joint is used to restrict motion of two rigid bodies. There are numerous examples of"
           " joints in real life: door hinge, ball joints in human arms, etc."),
     TESMO_IMPL_SCENE_DIM2_JOINT_JOINT},
    {"tesmo_impl::scene::joint::Joint", "tesmo-impl",
     exact(" Joint is used to restrict motion of two rigid bodies. There are numerous examples of"
           " joints in real life: door hinge, ball joints in human arms, etc."),
     TESMO_IMPL_SCENE_JOINT_JOINT},
    {"tesmo_impl::scene::dim2::collider::Collider", "tesmo-impl",
     exact(" Collider is a geometric entity that can be attached to a rigid body to allow to part"
           "icipate in contact generation, collision response and proximity queries."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_COLLIDER},
    {"tesmo_impl::scene::dim2::collider::CuboidShape", "tesmo-impl", exact(" Cuboid shape (rectangle)."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_CUBOIDSHAPE},
    {"tesmo_impl::scene::dim2::physics::PhysicsWorld", "tesmo-impl",
     starts(" Physics world is responsible for physics simulation in the engine."),
     TESMO_IMPL_SCENE_DIM2_PHYSICS_PHYSICSWORLD},
    {"tesmo_impl::scene::collider::HeightfieldShape", "tesmo-impl", exact(" Arbitrary height field shape."),
     TESMO_IMPL_SCENE_COLLIDER_HEIGHTFIELDSHAPE},
    {"tesmo_impl::scene::dim2::collider::HeightfieldShape", "tesmo-impl", exact(" Arbitrary height field shape."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_HEIGHTFIELDSHAPE},
    {"tesmo_impl::scene::collider::ConvexPolyhedronShape", "tesmo-impl", exact(" Arbitrary convex polyhedron shape."),
     TESMO_IMPL_SCENE_COLLIDER_CONVEXPOLYHEDRONSHAPE},
    {"tesmo_impl::scene::collider::SegmentShape", "tesmo-impl",
     exact(" Arbitrary segment shape defined by two points."), TESMO_IMPL_SCENE_COLLIDER_SEGMENTSHAPE},
    {"tesmo_impl::scene::dim2::collider::SegmentShape", "tesmo-impl",
     exact(" Arbitrary segment shape defined by two points."), TESMO_IMPL_SCENE_DIM2_COLLIDER_SEGMENTSHAPE},
    {"tesmo_impl::scene::collider::ColliderShape", "tesmo-impl", exact(" Possible collider shapes."),
     TESMO_IMPL_SCENE_COLLIDER_COLLIDERSHAPE, TESMO_IMPL_SCENE_COLLIDER_COLLIDERSHAPE_VARIANTS},
    {"tesmo_impl::scene::dim2::collider::ColliderShape", "tesmo-impl", exact(" Possible collider shapes."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_COLLIDERSHAPE, TESMO_IMPL_SCENE_DIM2_COLLIDER_COLLIDERSHAPE_VARIANTS},
    {"tesmo_impl::scene::collider::TriangleShape", "tesmo-impl", exact(" Arbitrary triangle shape."),
     TESMO_IMPL_SCENE_COLLIDER_TRIANGLESHAPE},
    {"tesmo_impl::scene::dim2::collider::TriangleShape", "tesmo-impl", exact(" Arbitrary triangle shape."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_TRIANGLESHAPE},
    {"tesmo_impl::scene::collider::GeometrySource", "tesmo-impl",
     starts(" Geometry source for colliders with complex geometry.", 155), TESMO_IMPL_SCENE_COLLIDER_GEOMETRYSOURCE},
    {"tesmo_impl::scene::dim2::collider::TileMapShape", "tesmo-impl", exact(" Arbitrary tile map shape."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_TILEMAPSHAPE},
    {"tesmo_impl::scene::collider::Collider", "tesmo-impl",
     exact(" Collider is a geometric entity that can be attached to a rigid body to allow partici"
           "pate it participate in contact generation, collision response and proximity queries."),
     TESMO_IMPL_SCENE_COLLIDER_COLLIDER},
    {"tesmo_impl::scene::collider::BitMask", "tesmo-impl",
     exact(" A set of bits used for pairwise collision filtering."), TESMO_IMPL_SCENE_COLLIDER_BITMASK},
    {"tesmo_impl::scene::collider::InteractionGroups", "tesmo-impl",
     starts(" Pairwise filtering using bit masks.", 664), TESMO_IMPL_SCENE_COLLIDER_INTERACTIONGROUPS},
    {"tesmo_impl::scene::tilemap::tileset::TileSetPage", "tesmo-impl",
     exact(" A tile set can contain multiple pages of tiles, and each page may have its own indep"
           "endent source of tile data."),
     TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESETPAGE},
    {"tesmo_impl::scene::tilemap::tileset::TileMaterial", "tesmo-impl",
     exact(" A material resource plus the size of each tile, so that the tile set can carve up th"
           "e material into tiles."),
     TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEMATERIAL},
    {"tesmo_impl::scene::tilemap::tileset::TileBounds", "tesmo-impl",
     starts(" Specify the pixel coordinates of each corner of a tile within some material."),
     TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEBOUNDS},
    {"tesmo_impl::scene::tilemap::property::TileSetPropertyType", "tesmo-impl",
     exact(" Each tile property needs to store a value to indicate what type of data will be stor"
           "ed in that property, as the data type will affect how the editor allows users to edit"
           " the property on each tile."),
     NO_FIELDS},
    {"tesmo_impl::scene::tilemap::property::TileSetPropertyValue", "tesmo-impl",
     exact(" The data stored in a tile property."), TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETPROPERTYVALUE,
     TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETPROPERTYVALUE_VARIANTS},
    {"tesmo_impl::scene::tilemap::property::NineI8", "tesmo-impl",
     starts(" Storing a slice of 9 values in a tile is critical to some automatic tiling algorith"
            "ms that need to be able identify the content of the edges, corners, or center of eac"
            "h tile."),
     TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NINEI8},
    {"tesmo_impl::scene::tilemap::property::TileSetColliderLayer", "tesmo-impl",
     starts(" Since a tile map may require multiple colliders to represent the diverse ways that "
            "physics objects may interact with the tiles, tile set data must allow each tile to i"
            "nclude multiple values for its collider information."),
     TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETCOLLIDERLAYER},
    {"tesmo_impl::scene::tilemap::tileset::TileSet", "tesmo-impl",
     starts(" Tile set is a special storage for tile descriptions."), TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESET},
    {"tesmo_impl::scene::tilemap::TileMap", "tesmo-impl",
     starts(" Tile map is a 2D \"image\", made out of a small blocks called tiles.", 549),
     TESMO_IMPL_SCENE_TILEMAP_TILEMAP},
    {"tesmo_impl::scene::tilemap::property::TileSetPropertyLayer", "tesmo-impl",
     starts(" In order to allow tile properties to be easily edited, properties need to have cons"
            "istent names and data types across all tiles in a tile set.",
            265),
     TESMO_IMPL_SCENE_TILEMAP_PROPERTY_TILESETPROPERTYLAYER},
    {"tesmo_impl::scene::tilemap::property::NamedValue", "tesmo-impl", starts(" A value with an associated name.", 233),
     TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NAMEDVALUE},
    {"tesmo_impl::scene::tilemap::property::NamableValue", "tesmo-impl",
     exact(" Named values can be either an integer or a float. It would make little sense to name"
           " a string or a nine slice."),
     TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NAMABLEVALUE, TESMO_IMPL_SCENE_TILEMAP_PROPERTY_NAMABLEVALUE_VARIANTS},
    {"tesmo_impl::scene::tilemap::tileset::TransformSetTiles", "tesmo-impl",
     starts(" The tile data for transform set pages of a [`TileSet`].", 564), NO_FIELDS},
    {"tesmo_impl::scene::tilemap::tileset::AnimationTiles", "tesmo-impl",
     starts(" A page that contains no tile data, but contains handles referencing tiles on other "
            "pages and specifies how tiles animate over time.",
            336),
     TESMO_IMPL_SCENE_TILEMAP_TILESET_ANIMATIONTILES},
    {"tesmo_animation::machine::Machine<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node:"
     ":Node>>",
     "tesmo-animation",
     starts(" Animation blending state machine is used to blend multiple animation as well as per"
            "form automatic smooth transitions between states.",
            7260),
     TESMO_ANIMATION_MACHINE_MACHINE_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_animation::machine::mask::LayerMask<tesmo_core::pool::handle::Handle<tesmo_impl::scen"
     "e::node::Node>>",
     "tesmo-animation",
     exact(" Layer mask is a sort of blacklist that prevents layer from animating certain nodes. "
           "Its main use case is to disable animation on animation layers for specific body parts"
           " of humanoid (but not only) characters. The mask holds handles of nodes that **will n"
           "ot** be animated."),
     TESMO_ANIMATION_MACHINE_MASK_LAYERMASK_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_animation::machine::layer::MachineLayer<tesmo_core::pool::handle::Handle<tesmo_impl::"
     "scene::node::Node>>",
     "tesmo-animation", starts(" Layer is a separate state graph.", 1973),
     TESMO_ANIMATION_MACHINE_LAYER_MACHINELAYER_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_animation::track::TrackBinding<tesmo_core::pool::handle::Handle<tesmo_impl::scene::no"
     "de::Node>>",
     "tesmo-animation",
     exact(" Track binding contains a handle to a target object that will be animated by an anima"
           "tion track. Additionally, the binding could be disabled to temporarily prevent animat"
           "ion from affecting the target."),
     TESMO_ANIMATION_TRACK_TRACKBINDING_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_material::Material", "tesmo-material",
     starts(" Material defines a set of resource bindings for a shader.", 3884), UNLISTED},
    {"tesmo_core::pool::handle::ErasedHandle", "", ANY, TESMO_CORE_POOL_HANDLE_ERASEDHANDLE},
    {"tesmo_animation::Animation<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>>", "tesmo-animation",
     starts(" # Overview\n\n Animation allows you to change properties of arbitrary entities at r"
            "untime using a set of key frames.",
            6367),
     TESMO_ANIMATION_ANIMATION_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_animation::AnimationContainer<tesmo_core::pool::handle::Handle<tesmo_impl::scene::nod"
     "e::Node>>",
     "tesmo-animation",
     exact(" A container for animations. It is a tiny wrapper around [`Pool`], you should never c"
           "reate the container yourself, it is managed by the engine."),
     TESMO_ANIMATION_ANIMATIONCONTAINER_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_animation::RootMotionSettings<tesmo_core::pool::handle::Handle<tesmo_impl::scene::nod"
     "e::Node>>",
     "tesmo-animation",
     exact(" Root motion settings. It allows you to set a node (root) from which the motion will "
           "be taken as well as filter out some unnecessary parts of the motion (i.e. do not extr"
           "act motion on Y axis)."),
     TESMO_ANIMATION_ROOTMOTIONSETTINGS_TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_animation::signal::AnimationSignal", "tesmo-animation",
     exact(" Signal is a named marker on specific time position on the animation timeline. Signal"
           " will emit an event if the animation playback time passes signal's position from left"
           "-to-right (or vice versa depending on playback direction). Signals are usually used t"
           "o attach some specific actions to a position in time. For example, you can have a wal"
           "king animation and you want to emit sounds when character's feet touch ground. In thi"
           "s case you need to add a few signals at times when each foot touches the ground. Afte"
           "r that all you need to do is to fetch animation events one-by-one and emit respective"
           " sounds. See [`AnimationSignal`] docs for more info and examples."),
     TESMO_ANIMATION_SIGNAL_ANIMATIONSIGNAL},
    {"tesmo_animation::AnimationTracksData", "tesmo-animation",
     exact(" A container for animation tracks. Multiple animations can share the same container t"
           "o reduce memory consumption. It could be extremely useful in case of many instances o"
           "f a little amount of kinds of animated models."),
     TESMO_ANIMATION_ANIMATIONTRACKSDATA},
    {"tesmo_animation::machine::parameter::ParameterContainer", "tesmo-animation",
     exact(" A container for all parameters used by a state machine. Parameters are shared across"
           " multiple animation layers."),
     TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETERCONTAINER},
    {"tesmo_impl::scene::joint::JointMotorParams", "tesmo-impl",
     exact(" Parameters that define how the joint motor will behave."), TESMO_IMPL_SCENE_JOINT_JOINTMOTORPARAMS},
    {"tesmo_impl::scene::dim2::joint::JointMotorParams", "tesmo-impl",
     exact(" Parameters that define how the joint motor will behave."), TESMO_IMPL_SCENE_DIM2_JOINT_JOINTMOTORPARAMS},
    {"tesmo_impl::scene::joint::JointParams", "tesmo-impl", exact(" The exact kind of the joint."),
     TESMO_IMPL_SCENE_JOINT_JOINTPARAMS, TESMO_IMPL_SCENE_JOINT_JOINTPARAMS_VARIANTS},
    {"tesmo_impl::scene::dim2::joint::JointParams", "tesmo-impl", exact(" The exact kind of the joint."),
     TESMO_IMPL_SCENE_DIM2_JOINT_JOINTPARAMS, TESMO_IMPL_SCENE_DIM2_JOINT_JOINTPARAMS_VARIANTS},
    {"tesmo_impl::scene::joint::RevoluteJoint", "tesmo-impl",
     exact(" Revolute joint prevents any relative movement between two rigid bodies, except relat"
           "ive rotation along one axis. The real world example is wheels, fans, etc. It can also"
           " be used to simulate door hinge."),
     TESMO_IMPL_SCENE_JOINT_REVOLUTEJOINT},
    {"tesmo_impl::scene::collider::BallShape", "tesmo-impl",
     exact(" Ball is an idea sphere shape defined by a single parameters - its radius."),
     TESMO_IMPL_SCENE_COLLIDER_BALLSHAPE},
    {"tesmo_impl::scene::dim2::collider::BallShape", "tesmo-impl",
     exact(" Ball is an idea sphere shape defined by a single parameters - its radius."),
     TESMO_IMPL_SCENE_DIM2_COLLIDER_BALLSHAPE},
    {"tesmo_impl::scene::collider::ConeShape", "tesmo-impl", exact(" Cone shape aligned in Y axis."),
     TESMO_IMPL_SCENE_COLLIDER_CONESHAPE},
    {"tesmo_impl::scene::rigidbody::RigidBodyMassPropertiesType", "tesmo-impl",
     exact(" Possible types of rigidbody mass properties"), TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODYMASSPROPERTIESTYPE,
     TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODYMASSPROPERTIESTYPE_VARIANTS},
    {"tesmo_impl::scene::rigidbody::RigidBodyType", "tesmo-impl", exact(" A set of possible types of rigid body."),
     NO_FIELDS},
    {"tesmo_impl::scene::graph::physics::CoefficientCombineRule", "tesmo-impl",
     exact(" Rules used to combine two coefficients.\n"
           "\n # Notes\n\n This is used to determine the effective restitution and friction coeff"
           "icients for a contact between two colliders. Each collider has its combination rule o"
           "f type `CoefficientCombineRule`, the rule actually used is given by `max(first_combin"
           "e_rule, second_combine_rule)`."),
     NO_FIELDS},
    {"tesmo_impl::scene::particle_system::emitter::base::BaseEmitter", "tesmo-impl", exact(" See module docs."),
     TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_BASE_BASEEMITTER},
    {"tesmo_impl::scene::particle_system::emitter::cuboid::CuboidEmitter", "tesmo-impl", exact(" See module docs."),
     TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_CUBOID_CUBOIDEMITTER},
    {"tesmo_impl::scene::particle_system::emitter::sphere::SphereEmitter", "tesmo-impl", exact(" See module docs."),
     TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_SPHERE_SPHEREEMITTER},
    {"tesmo_impl::scene::particle_system::emitter::cylinder::CylinderEmitter", "tesmo-impl", exact(" See module docs."),
     TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_CYLINDER_CYLINDEREMITTER},
    {"tesmo_impl::scene::particle_system::CoordinateSystem", "tesmo-impl",
     exact(" Coordinate system for particles generated by a particle system."), NO_FIELDS},
    {"tesmo_impl::scene::tilemap::tile_source::TileDefinitionHandle", "tesmo-impl",
     exact(" Position of a tile definition within some tile set"),
     TESMO_IMPL_SCENE_TILEMAP_TILE_SOURCE_TILEDEFINITIONHANDLE},
    {"tesmo_impl::scene::tilemap::tileset::TileMaterialBounds", "tesmo-impl",
     exact(" A tile's material resource and the rect within that material that should be rendered"
           " as the tile."),
     TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEMATERIALBOUNDS},
    {"tesmo_impl::scene::tilemap::tile_source::TileGridMap<tesmo_impl::scene::tilemap::tileset::T"
     "ileDefinition>",
     "tesmo-impl", exact(" A 2D grid that contains tile data."),
     TESMO_IMPL_SCENE_TILEMAP_TILE_SOURCE_TILEGRIDMAP_TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDEFINITION},
    {"tesmo_impl::scene::tilemap::tile_source::TileGridMap<tesmo_impl::scene::tilemap::tileset::T"
     "ileData>",
     "tesmo-impl", exact(" A 2D grid that contains tile data."),
     TESMO_IMPL_SCENE_TILEMAP_TILE_SOURCE_TILEGRIDMAP_TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDATA},
    {"tesmo_impl::scene::tilemap::brush::BrushMacroData", "tesmo-impl",
     exact(" A brush can have zero or more instances of a macro, and each instance has its own co"
           "nfiguration data."),
     TESMO_IMPL_SCENE_TILEMAP_BRUSH_BRUSHMACRODATA},
    {"tesmo_impl::scene::SceneRenderingOptions", "tesmo-impl",
     exact(" Rendering options of a scene. It allows you to specify a render target to render the"
           " scene to, change its clear color, etc."),
     TESMO_IMPL_SCENE_SCENERENDERINGOPTIONS},
    {"tesmo_impl::scene::EnvironmentLightingSource", "tesmo-impl",
     exact(" A set of options, that allows selecting the source of environment lighting for a sce"
           "ne. By default, it is set to [`EnvironmentLightingSource::SkyBox`]."),
     NO_FIELDS},
    {"tesmo_impl::scene::camera::Exposure", "tesmo-impl",
     exact(" Exposure is a parameter that describes how many light should be collected for one fr"
           "ame. The higher the value, the more brighter the final frame will be and vice versa."),
     TESMO_IMPL_SCENE_CAMERA_EXPOSURE, TESMO_IMPL_SCENE_CAMERA_EXPOSURE_VARIANTS},
    {"tesmo_impl::scene::camera::OrthographicProjection", "tesmo-impl",
     exact(" Parallel projection. Object's size won't be affected by distance from the viewer, it"
           " can be used for 2D games."),
     TESMO_IMPL_SCENE_CAMERA_ORTHOGRAPHICPROJECTION},
    {"tesmo_impl::scene::probe::UpdateMode", "tesmo-impl", exact(" Update mode of reflection probes."), NO_FIELDS},
    {"tesmo_impl::scene::mesh::RenderPath", "tesmo-impl",
     exact(" Defines a path that should be used to render a mesh."), NO_FIELDS},
    {"tesmo_impl::scene::mesh::BatchingMode", "tesmo-impl",
     exact(" Batching mode defines how the mesh data will be grouped before rendering."), NO_FIELDS},
    {"tesmo_impl::scene::mesh::surface::BlendShape", "tesmo-impl", exact(" A target shape for blending."),
     TESMO_IMPL_SCENE_MESH_SURFACE_BLENDSHAPE},
    {"tesmo_impl::scene::mesh::buffer::VertexAttributeUsage", "tesmo-impl",
     exact(" An usage for vertex attribute. It is a fixed set, but there are plenty room for any "
           "custom data - it may be fit into `TexCoordN` attributes."),
     NO_FIELDS},
    {"tesmo_impl::scene::mesh::buffer::VertexAttributeDataType", "tesmo-impl",
     exact(" Data type for a vertex attribute component."), NO_FIELDS},
    {"tesmo_impl::scene::base::Property", "tesmo-impl", exact(" A custom property."), TESMO_IMPL_SCENE_BASE_PROPERTY},
    {"tesmo_impl::scene::base::PropertyValue", "tesmo-impl", exact(" A property value."),
     TESMO_IMPL_SCENE_BASE_PROPERTYVALUE, TESMO_IMPL_SCENE_BASE_PROPERTYVALUE_VARIANTS},
    {"tesmo_impl::utils::lightmap::Lightmap", "tesmo-impl", exact(" Lightmap is a texture with precomputed lighting."),
     TESMO_IMPL_UTILS_LIGHTMAP_LIGHTMAP},
    {"tesmo_impl::utils::lightmap::LightmapEntry", "tesmo-impl", exact(" Lightmap entry."),
     TESMO_IMPL_UTILS_LIGHTMAP_LIGHTMAPENTRY},
    {"tesmo_impl::scene::Scene", "tesmo-impl", exact(" See module docs."), UNLISTED},
    {"tesmo_impl::resource::model::Model", "tesmo-impl", exact(" See module docs."), TESMO_IMPL_RESOURCE_MODEL_MODEL},
    {"tesmo_impl::resource::model::ModelImportOptions", "tesmo-impl",
     exact(" A set of options that will be applied to a model resource when loading it from exter"
           "nal source.\n\n # Details\n"
           "\n The engine has a convenient way of storing import options in a `.options` files. F"
           "or example you may have a `foo.fbx` 3d model, to change import options create a new f"
           "ile with additional `.options` extension: `foo.fbx.options`. The content of an option"
           "s file could be something like this:\n"
           "\n ```text (\n     material_search_options: RecursiveUp ) ```\n"
           "\n Check documentation of the field of the structure for more info about each paramet"
           "er."),
     TESMO_IMPL_RESOURCE_MODEL_MODELIMPORTOPTIONS},
    {"tesmo_sound::source::Status", "tesmo-sound", exact(" Status (state) of sound source."), NO_FIELDS},
    {"tesmo_texture::Texture", "tesmo-texture", exact(" Actual texture data."), TESMO_TEXTURE_TEXTURE},
    {"tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>", "tesmo-core", NONE,
     TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_NODE_NODE},
    {"tesmo_core::pool::handle::Handle<tesmo_impl::scene::animation::AnimationPlayer>", "tesmo-core", NONE,
     TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_ANIMATION_ANIMATIONPLAYER},
    {"tesmo_core::pool::handle::Handle<tesmo_impl::scene::rigidbody::RigidBody>", "tesmo-core", NONE,
     TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODY},
    {"tesmo_core::pool::handle::Handle<tesmo_impl::scene::dim2::rigidbody::RigidBody>", "tesmo-core", NONE,
     TESMO_CORE_POOL_HANDLE_HANDLE_TESMO_IMPL_SCENE_DIM2_RIGIDBODY_RIGIDBODY},
    {"tesmo_resource::Resource<tesmo_texture::Texture>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_TEXTURE_TEXTURE},
    {"tesmo_resource::Resource<tesmo_animation::AnimationTracksData>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_ANIMATION_ANIMATIONTRACKSDATA},
    {"tesmo_resource::Resource<tesmo_material::Material>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_MATERIAL_MATERIAL},
    {"tesmo_resource::Resource<tesmo_sound::buffer::SoundBuffer>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_SOUND_BUFFER_SOUNDBUFFER},
    {"tesmo_resource::Resource<tesmo_impl::resource::model::Model>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_IMPL_RESOURCE_MODEL_MODEL},
    {"tesmo_resource::Resource<tesmo_impl::scene::tilemap::tile_collider::CustomTileCollider>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_CUSTOMTILECOLLIDER},
    {"tesmo_resource::Resource<tesmo_impl::scene::tilemap::brush::TileMapBrush>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_TILEMAP_BRUSH_TILEMAPBRUSH},
    {"tesmo_resource::Resource<tesmo_impl::scene::tilemap::tileset::TileSet>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESET},
    {"tesmo_resource::Resource<tesmo_impl::scene::mesh::surface::SurfaceData>", "tesmo-resource",
     starts(" A resource of particular data type. It is a typed wrapper around [`UntypedResource`"
            "] which does type checks at runtime.",
            259),
     TESMO_RESOURCE_RESOURCE_TESMO_IMPL_SCENE_MESH_SURFACE_SURFACEDATA},
    {"tesmo_impl::scene::tilemap::tileset::TileSetPageSource", "tesmo-impl",
     exact(" This is where tile set pages store their tile data."), TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESETPAGESOURCE,
     TESMO_IMPL_SCENE_TILEMAP_TILESET_TILESETPAGESOURCE_VARIANTS},
    {"ravonta::game::Game", "ravonta", ANY, NO_FIELDS},
    {"tesmo_core::color::Color", "tesmo-core", NONE, TESMO_CORE_COLOR_COLOR},
    {"tesmo_core::color::Hsv", "tesmo-core", NONE, TESMO_CORE_COLOR_HSV},
    {"tesmo_core::color_gradient::ColorGradient", "tesmo-core", NONE, TESMO_CORE_COLOR_GRADIENT_COLORGRADIENT},
    {"tesmo_core::color_gradient::GradientPoint", "tesmo-core", NONE, TESMO_CORE_COLOR_GRADIENT_GRADIENTPOINT},
    {"tesmo_math::TriangleDefinition", "tesmo-core", NONE, TESMO_MATH_TRIANGLEDEFINITION},
    {"tesmo_math::SmoothAngle", "tesmo-core", NONE, TESMO_MATH_SMOOTHANGLE},
    {"tesmo_core::dyntype::DynTypeWrapper", "tesmo-core", NONE, TESMO_CORE_DYNTYPE_DYNTYPEWRAPPER},
    {"tesmo_core::dyntype::DynTypeContainer", "tesmo-core", NONE, TESMO_CORE_DYNTYPE_DYNTYPECONTAINER},
    {"tesmo_graph::NodeMapping", "tesmo-graph", NONE, NO_FIELDS},
    {"tesmo_graphics::DrawParameters", "tesmo-graphics",
     exact(" A set of drawing parameters, that are used during draw call. It defines pretty much "
           "all pipeline settings all at once."),
     TESMO_GRAPHICS_DRAWPARAMETERS},
    {"tesmo_graphics::ColorMask", "tesmo-graphics",
     exact(" A mask that defines which colors will be stored in a frame buffer during rendering o"
           "peration. By default, all colors are stored (every field is set to `true`)."),
     TESMO_GRAPHICS_COLORMASK},
    {"tesmo_graphics::StencilFunc", "tesmo-graphics",
     exact(" Defines a function that used in a stencil test by comparing the `ref_value` to the s"
           "tencil buffer."),
     TESMO_GRAPHICS_STENCILFUNC},
    {"tesmo_graphics::StencilOp", "tesmo-graphics",
     exact(" A set of actions that will be performed with the stencil buffer during various testi"
           "ng stages."),
     TESMO_GRAPHICS_STENCILOP},
    {"tesmo_graphics::StencilAction", "tesmo-graphics",
     exact(" An action with the stencil value in the stencil buffer is the stencil test passed."), NO_FIELDS},
    {"tesmo_graphics::CompareFunc", "tesmo-graphics",
     exact(" A function used to compare two values. Usually it is used for depth and stencil test"
           "ing."),
     NO_FIELDS},
    {"tesmo_graphics::CullFace", "tesmo-graphics", exact(" A face side to cull."), NO_FIELDS},
    {"tesmo_graphics::BlendParameters", "tesmo-graphics",
     exact(" Blending parameters (such as blending function and its equation)."), TESMO_GRAPHICS_BLENDPARAMETERS},
    {"tesmo_graphics::BlendFunc", "tesmo-graphics",
     exact(" Blending function defines factors for both operands in blending equation (separately"
           " for RGB and Alpha parts). Default blending function is replacing destination values "
           "with the source ones."),
     TESMO_GRAPHICS_BLENDFUNC},
    {"tesmo_graphics::BlendEquation", "tesmo-graphics",
     exact(" An equation used for blending a source pixel color with the destination color (the o"
           "ne that is already in a frame buffer). This equation has different modes for rgb/alph"
           "a parts."),
     TESMO_GRAPHICS_BLENDEQUATION},
    {"tesmo_graphics::BlendMode", "tesmo-graphics", exact(" Defines an operation used in blending equation."),
     NO_FIELDS},
    {"tesmo_graphics::BlendFactor", "tesmo-graphics",
     exact(" Defines how some color will be multiplied before being blended. The destination colo"
           "r is the color that is currently in the frame buffer, and the source color is the col"
           "or that is produced by the fragment shader. See [`BlendFunc`] for more about how to u"
           "se these."),
     NO_FIELDS},
    {"tesmo_graphics::ScissorBox", "tesmo-graphics",
     exact(" A rectangular area that defines which pixels will be rendered in a frame buffer or n"
           "ot."),
     TESMO_GRAPHICS_SCISSORBOX},
    {"tesmo_graphics::PolygonFillMode", "tesmo-graphics", exact(" A set of possible polygon filling modes."),
     NO_FIELDS},
    {"tesmo_sound::buffer::SoundBuffer", "",
     exact(" Sound buffer is a data source for sound sources. See module documentation for more i"
           "nfo."),
     TESMO_SOUND_BUFFER_SOUNDBUFFER, TESMO_SOUND_BUFFER_SOUNDBUFFER_VARIANTS},
    {"tesmo_sound::buffer::generic::GenericBuffer", "",
     exact(" Generic sound buffer that contains decoded samples and allows random access."),
     TESMO_SOUND_BUFFER_GENERIC_GENERICBUFFER},
    {"tesmo_sound::buffer::generic::Samples", "", exact(" Samples container."), TESMO_SOUND_BUFFER_GENERIC_SAMPLES},
    {"tesmo_sound::buffer::streaming::StreamingBuffer", "",
     exact(" Streaming buffer for long sounds. Does not support random access."),
     TESMO_SOUND_BUFFER_STREAMING_STREAMINGBUFFER},
    {"tesmo_sound::renderer::hrtf::HrirSphereResourceData", "", ANY, NO_FIELDS},
    {"tesmo_sound::buffer::loader::SoundBufferImportOptions", "",
     exact(" Defines sound buffer resource import options."), TESMO_SOUND_BUFFER_LOADER_SOUNDBUFFERIMPORTOPTIONS},
    {"tesmo_animation::track::Track", "tesmo-animation",
     exact(" Track is responsible in animating a property of a single scene node. The track consi"
           "sts up to 4 parametric curves that contains the actual property data. Parametric curv"
           "es allows the engine to perform various interpolations between key values."),
     TESMO_ANIMATION_TRACK_TRACK},
    {"tesmo_animation::container::TrackDataContainer", "tesmo-animation", ANY,
     TESMO_ANIMATION_CONTAINER_TRACKDATACONTAINER},
    {"tesmo_animation::container::TrackValueKind", "tesmo-animation",
     exact(" The kind of track output value, the animation system works only with numeric propert"
           "ies and the number of variants is small."),
     UNLISTED},
    {"tesmo_animation::value::ValueBinding", "tesmo-animation", ANY, TESMO_ANIMATION_VALUE_VALUEBINDING,
     TESMO_ANIMATION_VALUE_VALUEBINDING_VARIANTS},
    {"tesmo_animation::value::ValueType", "tesmo-animation", exact(" An actual type of a property value."), UNLISTED},
    {"tesmo_animation::machine::parameter::Parameter", "tesmo-animation", ANY,
     TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETER, TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETER_VARIANTS},
    {"tesmo_animation::machine::parameter::ParameterDefinition", "tesmo-animation",
     exact(" A parameter value with its name."), TESMO_ANIMATION_MACHINE_PARAMETER_PARAMETERDEFINITION},
    {"tesmo_texture::TextureKind", "tesmo-texture", exact(" Texture kind."), TESMO_TEXTURE_TEXTUREKIND,
     TESMO_TEXTURE_TEXTUREKIND_VARIANTS},
    {"tesmo_texture::TextureBytes", "tesmo-texture", exact(" Data storage of a texture."), TESMO_TEXTURE_TEXTUREBYTES},
    {"tesmo_texture::TexturePixelKind", "tesmo-texture", exact(" Texture kind defines pixel format of texture."),
     NO_FIELDS},
    {"tesmo_texture::TextureMinificationFilter", "tesmo-texture",
     exact(" The texture minifying function is used whenever the pixel being textured maps to an "
           "area greater than one texture element."),
     NO_FIELDS},
    {"tesmo_texture::TextureMagnificationFilter", "tesmo-texture",
     exact(" The texture magnification function is used when the pixel being textured maps to an "
           "area less than or equal to one texture element."),
     NO_FIELDS},
    {"tesmo_texture::TextureWrapMode", "tesmo-texture", exact(" Defines a law of texture coordinate modification."),
     NO_FIELDS},
    {"tesmo_texture::MipFilter", "tesmo-texture", exact(" A filter for mip-map generation."), NO_FIELDS},
    {"tesmo_texture::CompressionOptions", "tesmo-texture",
     exact(" Texture compression options.\n"
           "\n # Notes\n\n Try to avoid using compression for normal maps, normals maps usually h"
           "as smooth gradients, but compression algorithms used by Tesmo cannot preserve good qu"
           "ality of such gradients."),
     NO_FIELDS},
    {"tesmo_texture::TextureImportOptions", "tesmo-texture",
     exact(" Allows you to define a set of parameters for a texture resource.\n"
           "\n # Details\n\n Usually the content of this structure is stored in a separate file w"
           "ith .options extension. Typical content of a settings file should look like this:\n"
           "\n ```text (\n     minification_filter: Linear,\n"
           "     magnification_filter: Linear,\n"
           "     s_wrap_mode: Repeat,\n"
           "     t_wrap_mode: ClampToEdge,\n"
           "     anisotropy: 8.0,\n"
           "     compression: NoCompression, ) ```"),
     TESMO_TEXTURE_TEXTUREIMPORTOPTIONS},
    {"tesmo_impl::scene::camera::Camera", "tesmo-impl",
     exact(" Camera allows you to see world from specific point in world. You must have at least "
           "one camera in your scene to see anything.\n"
           "\n ## Projection\n\n There are two main projection modes supported by Camera node: pe"
           "rspective and orthogonal projections. Perspective projection is used primarily to dis"
           "play 3D scenes, while orthogonal projection could be used for both 3D and 2D. Orthogo"
           "nal projection could also be used in CAD software.\n"
           "\n ## Skybox\n\n Skybox is a cube around the camera with six textures forming seamles"
           "s \"sky\". It could be anything, starting from simple blue sky and ending with outer "
           "space.\n\n ## Multiple cameras\n"
           "\n Tesmo supports multiple cameras per scene, it means that you can create split scre"
           "en games, make picture-in-picture insertions in your main camera view and any other c"
           "ombinations you need.\n"
           "\n ## Performance\n\n"
           " Each camera forces engine to re-render same scene one more time, which may cause alm"
           "ost double load of your GPU."),
     TESMO_IMPL_SCENE_CAMERA_CAMERA},
    {"tesmo_impl::scene::sprite::Sprite", "tesmo-impl",
     starts(" Sprite is a billboard which always faces towards the camera."), TESMO_IMPL_SCENE_SPRITE_SPRITE},
    {"tesmo_impl::scene::decal::Decal", "tesmo-impl",
     starts(" Decal is an image that gets projected to a geometry of a scene."), TESMO_IMPL_SCENE_DECAL_DECAL},
    {"tesmo_impl::scene::dim2::rectangle::Rectangle", "tesmo-impl", ANY, TESMO_IMPL_SCENE_DIM2_RECTANGLE_RECTANGLE},
    {"tesmo_impl::scene::sound::Sound", "", exact(" Sound source."), TESMO_IMPL_SCENE_SOUND_SOUND},
    {"tesmo_impl::scene::sound::listener::Listener", "",
     exact(" Listener represents directional microphone-like device. It receives sound from surro"
           "undings and plays it through output device (headphones, speakers, etc.). Orientation "
           "of the listener influences overall perception of sound sources as if listener would b"
           "e human head. Rotation basis's side-vector defines ear axis where -X is for left ear "
           "and +X for right. Look vector (Z+) defines \"face\" of the listener.\n"
           "\n There can be only one listener at a time, if you create multiple listeners, the la"
           "st one will have priority.\n"
           "\n Usually listener is attached to the main camera, however there might be some other"
           " rare cases and you can attach listener to any node you like.\n"
           "\n 2D sound sources (with spatial blend == 0.0) are not influenced by listener's posi"
           "tion and orientation."),
     TESMO_IMPL_SCENE_SOUND_LISTENER_LISTENER},
    {"tesmo_impl::scene::pivot::Pivot", "tesmo-impl",
     exact(" A simplest possible node which represents point in space."), TESMO_IMPL_SCENE_PIVOT_PIVOT},
    {"tesmo_impl::scene::particle_system::ParticleSystem", "", ANY, TESMO_IMPL_SCENE_PARTICLE_SYSTEM_PARTICLESYSTEM},
    {"tesmo_impl::scene::mesh::Mesh", "", ANY, TESMO_IMPL_SCENE_MESH_MESH},
    {"tesmo_impl::scene::probe::ReflectionProbe", "", ANY, TESMO_IMPL_SCENE_PROBE_REFLECTIONPROBE},
    {"tesmo_impl::scene::base::LodGroup", "", ANY, TESMO_IMPL_SCENE_BASE_LODGROUP},
    {"tesmo_impl::scene::base::LevelOfDetail", "", ANY, TESMO_IMPL_SCENE_BASE_LEVELOFDETAIL},
    {"tesmo_impl::scene::particle_system::ParticleSystemRng", "", ANY,
     TESMO_IMPL_SCENE_PARTICLE_SYSTEM_PARTICLESYSTEMRNG},
    {"tesmo_impl::scene::joint::BallJoint", "", ANY, TESMO_IMPL_SCENE_JOINT_BALLJOINT},
    {"tesmo_impl::scene::joint::PrismaticJoint", "", ANY, TESMO_IMPL_SCENE_JOINT_PRISMATICJOINT},
    {"tesmo_impl::scene::dim2::joint::PrismaticJoint", "", ANY, TESMO_IMPL_SCENE_DIM2_JOINT_PRISMATICJOINT},
    {"tesmo_impl::scene::graph::Graph", "", ANY, TESMO_IMPL_SCENE_GRAPH_GRAPH},
    {"tesmo_impl::scene::navmesh::NavigationalMesh", "", ANY, TESMO_IMPL_SCENE_NAVMESH_NAVIGATIONALMESH},
    {"tesmo_impl::scene::ragdoll::Ragdoll", "", ANY, TESMO_IMPL_SCENE_RAGDOLL_RAGDOLL},
    {"tesmo_impl::scene::terrain::Terrain", "", ANY, TESMO_IMPL_SCENE_TERRAIN_TERRAIN},
    {"tesmo_impl::scene::animation::AnimationPlayer", "", ANY, TESMO_IMPL_SCENE_ANIMATION_ANIMATIONPLAYER},
    {"tesmo_impl::scene::camera::Projection", "", ANY, TESMO_IMPL_SCENE_CAMERA_PROJECTION,
     TESMO_IMPL_SCENE_CAMERA_PROJECTION_VARIANTS},
    {"tesmo_impl::scene::camera::PerspectiveProjection", "", ANY, TESMO_IMPL_SCENE_CAMERA_PERSPECTIVEPROJECTION},
    {"tesmo_impl::scene::skybox::SkyBox", "", ANY, TESMO_IMPL_SCENE_SKYBOX_SKYBOX},
    {"tesmo_impl::scene::navmesh::Container", "", ANY, TESMO_IMPL_SCENE_NAVMESH_CONTAINER},
    {"tesmo_impl::scene::ragdoll::Limb", "", ANY, TESMO_IMPL_SCENE_RAGDOLL_LIMB},
    {"tesmo_impl::scene::terrain::Chunk", "", ANY, TESMO_IMPL_SCENE_TERRAIN_CHUNK},
    {"tesmo_impl::scene::terrain::Layer", "", ANY, TESMO_IMPL_SCENE_TERRAIN_LAYER},
    {"tesmo_impl::scene::collider::CylinderShape", "", ANY, TESMO_IMPL_SCENE_COLLIDER_CYLINDERSHAPE},
    {"tesmo_impl::scene::collider::CuboidShape", "", ANY, TESMO_IMPL_SCENE_COLLIDER_CUBOIDSHAPE},
    {"tesmo_impl::scene::dim2::collider::GeometrySource", "", ANY, TESMO_IMPL_SCENE_DIM2_COLLIDER_GEOMETRYSOURCE},
    {"tesmo_impl::scene::rigidbody::RigidBody", "", ANY, TESMO_IMPL_SCENE_RIGIDBODY_RIGIDBODY},
    {"tesmo_impl::scene::dim2::rigidbody::RigidBody", "", ANY, TESMO_IMPL_SCENE_DIM2_RIGIDBODY_RIGIDBODY},
    {"tesmo_impl::scene::dim2::joint::BallJoint", "", ANY, TESMO_IMPL_SCENE_DIM2_JOINT_BALLJOINT},
    {"tesmo_impl::scene::light::directional::DirectionalLight", "", ANY,
     TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_DIRECTIONALLIGHT},
    {"tesmo_impl::scene::light::spot::SpotLight", "", ANY, TESMO_IMPL_SCENE_LIGHT_SPOT_SPOTLIGHT},
    {"tesmo_impl::scene::light::point::PointLight", "", ANY, TESMO_IMPL_SCENE_LIGHT_POINT_POINTLIGHT},
    {"tesmo_impl::scene::animation::absm::AnimationBlendingStateMachine", "", ANY,
     TESMO_IMPL_SCENE_ANIMATION_ABSM_ANIMATIONBLENDINGSTATEMACHINE},
    {"tesmo_impl::scene::light::directional::FrustumSplitOptions", "", ANY,
     TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_FRUSTUMSPLITOPTIONS,
     TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_FRUSTUMSPLITOPTIONS_VARIANTS},
    {"tesmo_impl::scene::tilemap::data::TileMapData", "", ANY, TESMO_IMPL_SCENE_TILEMAP_DATA_TILEMAPDATA},
    {"tesmo_impl::scene::tilemap::data::Chunk", "", ANY, TESMO_IMPL_SCENE_TILEMAP_DATA_CHUNK},
    {"tesmo_impl::scene::tilemap::tile_collider::TileCollider", "", ANY,
     TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_TILECOLLIDER, TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_TILECOLLIDER_VARIANTS},
    {"tesmo_impl::scene::tilemap::tile_collider::CustomTileCollider", "", ANY,
     TESMO_IMPL_SCENE_TILEMAP_TILE_COLLIDER_CUSTOMTILECOLLIDER},
    {"tesmo_impl::scene::tilemap::brush::TileMapBrush", "", ANY, TESMO_IMPL_SCENE_TILEMAP_BRUSH_TILEMAPBRUSH},
    {"tesmo_impl::scene::tilemap::brush::BrushMacroInstanceList", "", ANY,
     TESMO_IMPL_SCENE_TILEMAP_BRUSH_BRUSHMACROINSTANCELIST},
    {"tesmo_impl::scene::tilemap::tileset::TileDefinition", "", ANY, TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDEFINITION},
    {"tesmo_impl::scene::tilemap::tileset::TileData", "", ANY, TESMO_IMPL_SCENE_TILEMAP_TILESET_TILEDATA},
    {"tesmo_impl::scene::mesh::surface::Surface", "", ANY, TESMO_IMPL_SCENE_MESH_SURFACE_SURFACE},
    {"tesmo_impl::scene::mesh::surface::BlendShapesContainer", "", ANY,
     TESMO_IMPL_SCENE_MESH_SURFACE_BLENDSHAPESCONTAINER},
    {"tesmo_impl::resource::model::MaterialSearchOptions", "", ANY, TESMO_IMPL_RESOURCE_MODEL_MATERIALSEARCHOPTIONS,
     TESMO_IMPL_RESOURCE_MODEL_MATERIALSEARCHOPTIONS_VARIANTS},
    {"tesmo_impl::resource::curve::CurveResourceState", "", ANY, TESMO_IMPL_RESOURCE_CURVE_CURVERESOURCESTATE},
    {"tesmo_impl::scene::particle_system::emitter::Emitter", "", ANY, TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_EMITTER,
     TESMO_IMPL_SCENE_PARTICLE_SYSTEM_EMITTER_EMITTER_VARIANTS},
    {"tesmo_impl::scene::light::directional::CsmOptions", "", ANY, TESMO_IMPL_SCENE_LIGHT_DIRECTIONAL_CSMOPTIONS},
    {"tesmo_material::shader::Shader", "tesmo-material",
     exact(" Internal state of the shader.\n"
           "\n # Notes\n\n Usually you don't need to access internals of the shader, but there so"
           "metimes could be a need to read shader definition, to get supported passes and proper"
           "ties."),
     TESMO_MATERIAL_SHADER_SHADER},
    {"tesmo_material::shader::ShaderDefinition", "tesmo-material", exact(" A definition of the shader."),
     TESMO_MATERIAL_SHADER_SHADERDEFINITION},
    {"tesmo_material::shader::RenderPassDefinition", "tesmo-material",
     exact(" A render pass definition. See [`ShaderResource`] docs for more info about render pas"
           "ses."),
     TESMO_MATERIAL_SHADER_RENDERPASSDEFINITION},
    {"tesmo_material::shader::ShaderSourceCode", "tesmo-material",
     exact(" A simple wrapper over string to hold shader source code."), TESMO_MATERIAL_SHADER_SHADERSOURCECODE},
    {"tesmo_graphics::gpu_program::ShaderResourceDefinition", "tesmo-graphics", exact(" Shader resource definition."),
     TESMO_GRAPHICS_GPU_PROGRAM_SHADERRESOURCEDEFINITION},
    {"tesmo_graphics::gpu_program::ShaderResourceKind", "tesmo-graphics", exact(" Shader property with default value."),
     UNLISTED},
    {"tesmo_graphics::gpu_program::ShaderProperty", "tesmo-graphics",
     exact(" A uniform value that is supplied to a shader by a material."), TESMO_GRAPHICS_GPU_PROGRAM_SHADERPROPERTY},
    {"tesmo_graphics::gpu_program::ShaderPropertyKind", "tesmo-graphics",
     starts(" A data type and default value for a uniform within a shader."), UNLISTED},
    {"tesmo_graphics::gpu_program::SamplerKind", "tesmo-graphics",
     exact(" A sampler represents how the data of a texture is accessed, and different kinds of s"
           "amplers are intended for different kinds of textures."),
     NO_FIELDS},
    {"tesmo_graphics::gpu_program::SamplerFallback", "tesmo-graphics",
     exact(" A fallback value for the sampler.\n"
           "\n # Notes\n\n Sometimes you don't want to set a value to a sampler, or you even don'"
           "t have the appropriate one. There is fallback value that helps you with such situatio"
           "ns, it defines a values that will be fetched from a sampler when there is no texture."
           "\n\n For example, standard shader has a lot of samplers defined: diffuse, normal, hei"
           "ght, emission, mask, metallic, roughness, etc. In some situations you may not have al"
           "l the textures, you have only diffuse texture, to keep rendering correct, each other "
           "property has appropriate fallback value. Normal sampler - a normal vector pointing up"
           " (+Y), height - zero, emission - zero, etc.\n"
           "\n Fallback value is also helpful to catch missing textures, you'll definitely know t"
           "he texture is missing by very specific value in the fallback texture."),
     NO_FIELDS},
    {"tesmo_resource::untyped::UntypedResource", "tesmo-resource", ANY, TESMO_RESOURCE_UNTYPED_UNTYPEDRESOURCE},
};

// Gives type names without any details, and it isn't a subset of TYPES: ImmutableString, Script,
// Curve, Navmesh, the pools and both FixedJoint types appear here but have no row there. An
// InheritableVariable around a type is an entry of its own, so Color is found both bare and
// wrapped. The spelling has to be exact, including the ", " between the two arguments of the node
// pool. The entries are not in strict alphabetical order, so a binary search over them would go
// wrong.
const std::string_view NAMED[] = {
    "tesmo_animation::RootMotionSettings<tesmo_core::pool::handle::Handle<tesmo_impl::scene::node"
    "::Node>>",
    "tesmo_animation::machine::mask::LayerMask<tesmo_core::pool::handle::Handle<tesmo_impl::scene"
    "::node::Node>>",
    "tesmo_animation::machine::parameter::ParameterContainer",
    "tesmo_core::color::Color",
    "tesmo_core::dyntype::DynTypeContainer",
    "tesmo_core::pool::Pool<tesmo_animation::Animation<tesmo_core::pool::handle::Handle<tesmo_imp"
    "l::scene::node::Node>>>",
    "tesmo_core::pool::Pool<tesmo_impl::scene::node::Node, tesmo_impl::scene::node::container::No"
    "deContainer>",
    "tesmo_core::pool::handle::ErasedHandle",
    "tesmo_core::pool::handle::Handle<tesmo_impl::scene::node::Node>",
    "tesmo_core::pool::handle::Handle<tesmo_impl::scene::rigidbody::RigidBody>",
    "tesmo_core::sstorage::ImmutableString",
    "tesmo_core::variable::InheritableVariable<tesmo_animation::AnimationContainer<tesmo_core::po"
    "ol::handle::Handle<tesmo_impl::scene::node::Node>>>",
    "tesmo_core::variable::InheritableVariable<tesmo_animation::machine::Machine<tesmo_core::pool"
    "::handle::Handle<tesmo_impl::scene::node::Node>>>",
    "tesmo_core::variable::InheritableVariable<tesmo_core::color::Color>",
    "tesmo_core::variable::InheritableVariable<tesmo_core::color_gradient::ColorGradient>",
    "tesmo_core::variable::InheritableVariable<tesmo_core::pool::handle::Handle<tesmo_impl::scene"
    "::animation::AnimationPlayer>>",
    "tesmo_core::variable::InheritableVariable<tesmo_core::pool::handle::Handle<tesmo_impl::scene"
    "::dim2::rigidbody::RigidBody>>",
    "tesmo_core::variable::InheritableVariable<tesmo_core::pool::handle::Handle<tesmo_impl::scene"
    "::rigidbody::RigidBody>>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::EnvironmentLightingSource>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::SceneRenderingOptions>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::camera::Exposure>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::camera::Projection>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::collider::BitMask>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::collider::ColliderShape>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::collider::InteractionGroups>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::dim2::collider::ColliderShape>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::dim2::joint::JointMotorParams>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::dim2::joint::JointParams>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::graph::physics::CoefficientComb"
    "ineRule>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::graph::physics::IntegrationPara"
    "meters>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::joint::JointMotorParams>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::joint::JointParams>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::light::directional::CsmOptions>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::mesh::BatchingMode>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::mesh::RenderPath>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::navmesh::Container>",
    "tesmo_impl::utils::navmesh::Navmesh",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::particle_system::CoordinateSyst"
    "em>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::probe::UpdateMode>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::ragdoll::Limb>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::rigidbody::RigidBodyMassPropert"
    "iesType>",
    "tesmo_core::variable::InheritableVariable<tesmo_impl::scene::rigidbody::RigidBodyType>",
    "tesmo_core::variable::InheritableVariable<tesmo_resource::Resource<tesmo_impl::scene::mesh::"
    "surface::SurfaceData>>",
    "tesmo_core::variable::InheritableVariable<tesmo_resource::Resource<tesmo_material::Material>"
    ">",
    "tesmo_core::variable::InheritableVariable<tesmo_sound::source::Status>",
    "tesmo_graph::NodeMapping",
    "tesmo_graphics::PolygonFillMode",
    "tesmo_impl::resource::model::MaterialSearchOptions",
    "tesmo_impl::scene::EnvironmentLightingSource",
    "tesmo_impl::scene::Scene",
    "tesmo_impl::scene::base::Base",
    "tesmo_impl::scene::base::LodGroup",
    "tesmo_impl::scene::base::PropertyValue",
    "tesmo_impl::scene::base::SceneNodeId",
    "tesmo_impl::scene::camera::ColorGradingLut",
    "tesmo_impl::scene::camera::OrthographicProjection",
    "tesmo_impl::scene::camera::PerspectiveProjection",
    "tesmo_impl::scene::collider::BallShape",
    "tesmo_impl::scene::collider::BitMask",
    "tesmo_impl::scene::collider::CapsuleShape",
    "tesmo_impl::scene::collider::ConeShape",
    "tesmo_impl::scene::collider::ConvexPolyhedronShape",
    "tesmo_impl::scene::collider::CuboidShape",
    "tesmo_impl::scene::collider::CylinderShape",
    "tesmo_impl::scene::collider::GeometrySource",
    "tesmo_impl::scene::collider::HeightfieldShape",
    "tesmo_impl::scene::collider::SegmentShape",
    "tesmo_impl::scene::collider::TriangleShape",
    "tesmo_impl::scene::collider::TrimeshShape",
    "tesmo_impl::scene::dim2::collider::BallShape",
    "tesmo_impl::scene::dim2::collider::CapsuleShape",
    "tesmo_impl::scene::dim2::collider::CuboidShape",
    "tesmo_impl::scene::dim2::collider::GeometrySource",
    "tesmo_impl::scene::dim2::collider::HeightfieldShape",
    "tesmo_impl::scene::dim2::collider::SegmentShape",
    "tesmo_impl::scene::dim2::collider::TileMapShape",
    "tesmo_impl::scene::dim2::collider::TriangleShape",
    "tesmo_impl::scene::dim2::collider::TrimeshShape",
    "tesmo_impl::scene::dim2::joint::BallJoint",
    "tesmo_impl::scene::dim2::joint::FixedJoint",
    "tesmo_impl::scene::dim2::joint::PrismaticJoint",
    "tesmo_impl::scene::dim2::physics::PhysicsWorld",
    "tesmo_impl::scene::graph::Graph",
    "tesmo_impl::scene::graph::physics::PhysicsWorld",
    "tesmo_impl::scene::joint::BallJoint",
    "tesmo_impl::scene::joint::FixedJoint",
    "tesmo_impl::scene::joint::PrismaticJoint",
    "tesmo_impl::scene::joint::RevoluteJoint",
    "tesmo_impl::scene::light::BaseLight",
    "tesmo_impl::scene::light::directional::FrustumSplitOptions",
    "tesmo_impl::scene::mesh::buffer::BytesStorage",
    "tesmo_impl::scene::mesh::buffer::TriangleBuffer",
    "tesmo_impl::scene::mesh::buffer::VertexAttribute",
    "tesmo_impl::scene::mesh::buffer::VertexAttributeDataType",
    "tesmo_impl::scene::mesh::buffer::VertexAttributeUsage",
    "tesmo_impl::scene::mesh::buffer::VertexBuffer",
    "tesmo_impl::scene::mesh::surface::BlendShapesContainer",
    "tesmo_impl::scene::particle_system::ParticleSystemRng",
    "tesmo_impl::scene::particle_system::emitter::base::BaseEmitter",
    "tesmo_impl::scene::particle_system::emitter::cuboid::CuboidEmitter",
    "tesmo_impl::scene::particle_system::emitter::cylinder::CylinderEmitter",
    "tesmo_impl::scene::particle_system::emitter::sphere::SphereEmitter",
    "tesmo_impl::scene::skybox::SkyBox",
    "tesmo_impl::scene::tilemap::brush::BrushMacroInstanceList",
    "tesmo_impl::scene::tilemap::property::NamableValue",
    "tesmo_impl::scene::tilemap::property::NineI8",
    "tesmo_impl::scene::tilemap::property::TileSetPropertyType",
    "tesmo_impl::scene::tilemap::tile_source::TileDefinitionHandle",
    "tesmo_impl::scene::tilemap::tile_source::TileGridMap<tesmo_impl::scene::tilemap::tileset::Ti"
    "leData>",
    "tesmo_impl::scene::tilemap::tile_source::TileGridMap<tesmo_impl::scene::tilemap::tileset::Ti"
    "leDefinition>",
    "tesmo_impl::scene::tilemap::tileset::AnimationTiles",
    "tesmo_impl::scene::tilemap::tileset::TileBounds",
    "tesmo_impl::scene::tilemap::tileset::TileData",
    "tesmo_impl::scene::tilemap::tileset::TileMaterial",
    "tesmo_impl::scene::tilemap::tileset::TileMaterialBounds",
    "tesmo_impl::scene::tilemap::tileset::TileSetPageSource",
    "tesmo_impl::scene::tilemap::tileset::TransformSetTiles",
    "tesmo_impl::scene::transform::Transform",
    "tesmo_impl::script::Script",
    "tesmo_impl::utils::lightmap::Lightmap",
    "tesmo_math::curve::Curve",
    "tesmo_resource::Resource<tesmo_animation::AnimationTracksData>",
    "tesmo_resource::Resource<tesmo_impl::resource::model::Model>",
    "tesmo_resource::Resource<tesmo_impl::scene::tilemap::brush::TileMapBrush>",
    "tesmo_resource::Resource<tesmo_impl::scene::tilemap::tile_collider::CustomTileCollider>",
    "tesmo_resource::Resource<tesmo_impl::scene::tilemap::tileset::TileSet>",
    "tesmo_resource::Resource<tesmo_material::Material>",
    "tesmo_resource::Resource<tesmo_sound::buffer::SoundBuffer>",
    "tesmo_resource::Resource<tesmo_texture::Texture>",
    "tesmo_resource::untyped::UntypedResource",
};

// Ten pairs of type path and field name. Eight repeat rows that set read_only themselves: two on
// ErasedHandle, five on Base and one on BlendShape. The last two, instance_id_map and navmesh,
// belong to rows whose limits are not given, so this is the only place that states it for them.
// The field name alone is not enough as a key, because name is read-only on BlendShape and
// editable on Base.
const FieldName READ_ONLY[] = {
    {"tesmo_core::pool::handle::ErasedHandle", "index"},
    {"tesmo_core::pool::handle::ErasedHandle", "generation"},
    {"tesmo_impl::scene::base::Base", "global_transform"},
    {"tesmo_impl::scene::base::Base", "global_visibility"},
    {"tesmo_impl::scene::base::Base", "global_enabled"},
    {"tesmo_impl::scene::base::Base", "is_resource_instance_root"},
    {"tesmo_impl::scene::base::Base", "resource"},
    {"tesmo_impl::scene::mesh::surface::BlendShape", "name"},
    {"tesmo_impl::scene::graph::Graph", "instance_id_map"},
    {"tesmo_impl::scene::navmesh::NavigationalMesh", "navmesh"},
};
// A list of one, kept in the same form as READ_ONLY. A fixed size concerns the number of entries
// in a field, which is another matter than being read-only: the chunks field is not in the list
// above.
const FieldName FIXED_SIZE[] = {
    {"tesmo_impl::scene::terrain::Terrain", "chunks"},
};

}  // namespace

// Returns a view and copies nothing. The array lives as long as the program, so the span stays
// valid, and its length comes from the array, so an added row needs no count to be changed. The
// arrays have internal linkage through the unnamed namespace, which makes these four functions the
// only way to reach them from elsewhere.
std::span<const TypeRow> type_rows() { return TYPES; }
// The elements are string_views onto literals, so they too stay valid after the call. A caller
// that needs the fields of a type has to look its path up in type_rows() and be ready to find no
// row.
std::span<const std::string_view> named_types() { return NAMED; }
// Pairs the path with the field, and both have to match. For a field whose row leaves the limits
// ungiven, ask here instead of reading read_only from the row.
std::span<const FieldName> read_only_fields() { return READ_ONLY; }
// Kept apart from the read-only list, so a caller interested in both properties has to ask both
// functions.
std::span<const FieldName> fixed_size_fields() { return FIXED_SIZE; }

}  // namespace tesmo::table
