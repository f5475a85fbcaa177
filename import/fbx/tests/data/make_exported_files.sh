#!/bin/sh
# Makes the FBX files of another program that the reader tests load: a generated mesh (a panel of
# nine quads with texture coordinates and a box of six quads, each with a material), written as
# OBJ and exported to binary and ASCII FBX by Debian's assimp-utils (apt-get install assimp-utils).
# Run from this folder; the outputs are kept in the tree, so the tests need no assimp.
set -e
tmp=$(mktemp -d)
python3 - "$tmp" <<'PY'
import sys
out = sys.argv[1]
lines = ["mtllib shapes.mtl", "o Panel"]
n = 4
for j in range(n):
    for i in range(n):
        lines.append(f"v {i*0.5:g} {0.1*((i+j)%2):g} {j*0.5:g}")
for j in range(n):
    for i in range(n):
        lines.append(f"vt {i/(n-1):g} {j/(n-1):g}")
lines.append("vn 0 1 0")
lines.append("usemtl Blue")
for j in range(n-1):
    for i in range(n-1):
        a = j*n+i+1; b = a+1; c = a+n+1; d = a+n
        lines.append(f"f {a}/{a}/1 {d}/{d}/1 {c}/{c}/1 {b}/{b}/1")
lines.append("o Box")
base = n*n
for z in (-1, 1):
    for y in (-1, 1):
        for x in (-1, 1):
            lines.append(f"v {x+4:g} {y+1:g} {z:g}")
for nx, ny, nz in [(0,0,-1),(0,0,1),(0,-1,0),(0,1,0),(-1,0,0),(1,0,0)]:
    lines.append(f"vn {nx} {ny} {nz}")
lines.append("usemtl Orange")
for k, f in enumerate([(0,2,3,1),(4,5,7,6),(0,1,5,4),(2,6,7,3),(0,4,6,2),(1,3,7,5)]):
    lines.append("f " + " ".join(f"{base+v+1}//{k+2}" for v in f))
open(f"{out}/shapes.obj", "w").write("\n".join(lines) + "\n")
open(f"{out}/shapes.mtl", "w").write("newmtl Blue\nKd 0.2 0.4 0.8\nnewmtl Orange\nKd 1.0 0.5 0.0\n")
PY
assimp export "$tmp/shapes.obj" exported_shapes_binary.fbx -ffbx
assimp export "$tmp/shapes.obj" exported_shapes_ascii.fbx -ffbxa
rm -r "$tmp"
