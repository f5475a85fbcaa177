// The description macros both dimensions' collider shapes are described with. Private to
// scene/physics/ and scene/dim2/: include it only in .cpp files and the *_meta headers.
#pragma once

// A collider shape's size: at least a millimetre, in steps of 5 cm.
#define TESMO_SIZE_FIELD(m, text) TESMO_FIELD(m, .description = text, .min = 0.001, .step = 0.05)

// A variant of a collider shape enumeration: its record as the one positional field "0".
#define TESMO_SHAPE_VARIANT(NAMESPACE, V, PATH) \
  TESMO_DESCRIBE(NAMESPACE::V, PATH "::" #V, "tesmo-impl", "", TESMO_FIELD(value, .name = "0"))
