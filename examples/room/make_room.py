#!/usr/bin/env python3
"""Writes room.json and chair.obj, the bundled room scene of xo-host.

A 4 x 5 x 2.7 m room (x east, y north, z up, metres) with a window in its
west wall, a red and a white box and a chair read from an OBJ file, lit by
a ceiling area light, a spot light, a photometric web light and a sky light
through the window, and seen by a camera in the south-east corner.

Run `python3 make_room.py` in this folder to rebuild both files.
"""
import json

W, D, H = 4.0, 5.0, 2.7   # room size along x, y, z
WIN = (1.5, 3.5, 0.9, 2.1)  # window in the west wall: y0, y1, z0, z1


def sub(a, b): return [a[i] - b[i] for i in range(3)]


def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]


def dot(a, b): return sum(a[i]*b[i] for i in range(3))


def facing(verts, tri, normal):
    """The triangle wound so that its normal points along normal."""
    a, b, c = (verts[i] for i in tri)
    return list(tri) if dot(cross(sub(b, a), sub(c, a)), normal) > 0 else [tri[0], tri[2], tri[1]]


def quad_mesh(quads):
    """Inline mesh of quads [(corners, inward/outward normal)], two triangles
    each, flat (one smoothing group per quad), box-mapped uvs per quad."""
    verts, faces, groups, uvs, uv_faces = [], [], [], [], []
    for q, (corners, normal) in enumerate(quads):
        base = len(verts)
        verts += corners
        uvs += [[0, 0], [1, 0], [1, 1], [0, 1]]
        for tri in ((0, 1, 2), (0, 2, 3)):
            t = facing(verts, [base + i for i in tri], normal)
            faces.append(t)
            uv_faces.append(t)
            groups.append(1 << (q % 32))
    return {"vertices": verts, "faces": faces, "smoothingGroups": groups, "uvs": uvs, "uvFaces": uv_faces}


def box_quads(sx, sy, sz, inward=False):
    """The six sides of a box with a corner at the origin."""
    s = -1 if inward else 1
    x, y, z = sx, sy, sz
    return [
        ([[0, 0, 0], [x, 0, 0], [x, y, 0], [0, y, 0]], [0, 0, -s]),
        ([[0, 0, z], [x, 0, z], [x, y, z], [0, y, z]], [0, 0, s]),
        ([[0, 0, 0], [x, 0, 0], [x, 0, z], [0, 0, z]], [0, -s, 0]),
        ([[0, y, 0], [x, y, 0], [x, y, z], [0, y, z]], [0, s, 0]),
        ([[0, 0, 0], [0, y, 0], [0, y, z], [0, 0, z]], [-s, 0, 0]),
        ([[x, 0, 0], [x, y, 0], [x, y, z], [x, 0, z]], [s, 0, 0]),
    ]


def window_wall():
    """The west wall (x = 0) with its window, facing into the room."""
    y0, y1, z0, z1 = WIN
    v = [[0, 0, 0], [0, D, 0], [0, D, H], [0, 0, H], [0, y0, z0], [0, y1, z0], [0, y1, z1], [0, y0, z1]]
    frame = [(0, 1, 5), (0, 5, 4), (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    faces = [facing(v, t, [1, 0, 0]) for t in frame]
    return {"vertices": v, "faces": faces, "smoothingGroups": [1] * len(faces),
            "normals": [[1, 0, 0]], "normalFaces": [[0, 0, 0]] * len(faces)}


def room():
    floor = quad_mesh([([[0, 0, 0], [W, 0, 0], [W, D, 0], [0, D, 0]], [0, 0, 1])])
    ceiling = quad_mesh([([[0, 0, H], [W, 0, H], [W, D, H], [0, D, H]], [0, 0, -1])])
    walls = quad_mesh([
        ([[W, 0, 0], [W, D, 0], [W, D, H], [W, 0, H]], [-1, 0, 0]),
        ([[0, 0, 0], [W, 0, 0], [W, 0, H], [0, 0, H]], [0, 1, 0]),
        ([[0, D, 0], [W, D, 0], [W, D, H], [0, D, H]], [0, -1, 0]),
    ])
    return {
        "version": 1,
        "units": "m",
        "exposure": {"name": "Logarithmic Exposure Control", "physicalScale": 1500, "brightness": 4},
        "materials": [
            {"name": "paint", "class": "standard", "diffuse": [0.8, 0.8, 0.78]},
            {"name": "floorboards", "class": "standard", "diffuse": [0.45, 0.32, 0.2]},
            {"name": "red", "class": "standard", "diffuse": [0.7, 0.08, 0.06]},
            {"name": "white", "class": "standard", "diffuse": [0.85, 0.85, 0.85]},
            {"name": "wood", "class": "standard", "diffuse": [0.5, 0.33, 0.18]},
            {"name": "fabric", "class": "standard", "diffuse": [0.15, 0.25, 0.55]},
            {"name": "chair", "class": "multi", "subMaterials": ["wood", "fabric"]},
        ],
        "nodes": [
            {"name": "floor", "material": "floorboards", "wireColor": "#8c6239", "mesh": floor},
            {"name": "ceiling", "material": "paint", "mesh": ceiling},
            {"name": "walls", "material": "paint", "mesh": walls},
            {"name": "window wall", "material": "paint", "mesh": window_wall()},
            {"name": "furniture", "transform": {"position": [0.6, 1.2, 0]}, "children": [
                {"name": "red box", "material": "red", "wireColor": [200, 30, 20],
                 "transform": {"position": [1.6, 2.2, 0]}, "mesh": quad_mesh(box_quads(0.6, 0.6, 0.9))},
                {"name": "white box", "material": "white", "wireColor": [230, 230, 230],
                 "transform": {"position": [0.4, 0.6, 0], "rotation": [0, 0, 20]},
                 "mesh": quad_mesh(box_quads(0.8, 0.5, 0.45))},
                {"name": "chair", "material": "chair", "obj": "chair.obj",
                 "objMaterialIds": {"wood": 0, "fabric": 1},
                 "transform": {"position": [2.4, 0.8, 0], "rotation": [0, 0, -30]}},
            ]},
            {"name": "ceiling light", "transform": {"position": [2.0, 2.5, 2.68], "target": [2.0, 2.5, 0]},
             "light": {"type": "photometric", "distribution": "diffuse", "intensity": 3000, "units": "lm",
                       "color": [1.0, 0.95, 0.88], "shape": {"type": "rectangle", "length": 1.2, "width": 0.6}}},
            {"name": "spot", "transform": {"position": [3.6, 4.6, 2.5], "target": [2.5, 3.7, 0.45]},
             "light": {"type": "spot", "hotspot": 30, "falloff": 45, "intensity": 800, "units": "cd"}},
            {"name": "downlight", "transform": {"position": [1.0, 4.2, 2.6], "target": [1.0, 4.2, 0]},
             "light": {"type": "photometric", "distribution": "web", "web": "../webs/cosine.ies",
                       "intensity": 3141.5129, "units": "lm"}},
            {"name": "sky", "transform": {"position": [-2.0, 2.5, 4.0]},
             "light": {"type": "sky", "model": "gradient", "color": [0.35, 0.5, 0.9],
                       "horizon": [0.8, 0.85, 0.9], "ground": [0.25, 0.22, 0.2], "multiplier": 1.0, "rays": 64}},
            {"name": "camera", "transform": {"position": [3.7, 0.3, 1.6], "target": [1.2, 3.6, 0.7]},
             "camera": {"fov": 70}},
        ],
        "camera": "camera",
        "radiosity": {
            "Meshing": {"meshingEnabled": True, "meshingSize": 0.3, "useAdaptiveMeshing": True,
                        "initialMeshSize": 0.3, "minimumMeshSize": 0.1, "contrastThreshold": 0.75,
                        "shootDirectLights": True, "includeSkylight": True},
        },
    }


def chair_obj():
    """A chair of boxes: four legs and a seat of wood, a cushion and a back
    rest of fabric (smooth). Corner at the origin, seat 0.45 m high."""
    out = ["# A chair for the bundled room (made by make_room.py).", "o chair"]
    verts, uvs, normals = [], [[0, 0], [1, 0], [1, 1], [0, 1]], []
    normal_index = {}
    for n in ([0, 0, -1], [0, 0, 1], [0, -1, 0], [0, 1, 0], [-1, 0, 0], [1, 0, 0]):
        normal_index[tuple(n)] = len(normals) + 1
        normals.append(n)
    faces = []  # (material, smoothing, [(v, vt, vn)])

    def box(x0, y0, z0, sx, sy, sz, material, smooth):
        base = len(verts)
        for q, (corners, normal) in enumerate(box_quads(sx, sy, sz)):
            idx = []
            for c in corners:
                verts.append([x0 + c[0], y0 + c[1], z0 + c[2]])
                idx.append(len(verts))
            tri = facing(verts, [i - 1 for i in idx[:3]], normal)
            order = [0, 1, 2, 3] if tri == [idx[0] - 1, idx[1] - 1, idx[2] - 1] else [0, 3, 2, 1]
            faces.append((material, smooth, [(idx[k], k + 1, normal_index[tuple(normal)]) for k in order]))
        return base

    leg, seat_h = 0.05, 0.45
    for (x, y) in ((0, 0), (0.4, 0), (0, 0.4), (0.4, 0.4)):
        box(x, y, 0, leg, leg, seat_h - 0.04, "wood", "off")
    box(0, 0, seat_h - 0.04, 0.45, 0.45, 0.04, "wood", "off")
    box(0.02, 0.02, seat_h, 0.41, 0.41, 0.05, "fabric", "1")
    box(0, 0.4, seat_h, 0.45, 0.05, 0.45, "fabric", "2")

    out += ["v %g %g %g" % tuple(v) for v in verts]
    out += ["vt %g %g" % tuple(t) for t in uvs]
    out += ["vn %g %g %g" % tuple(n) for n in normals]
    current = (None, None)
    for material, smooth, corners in faces:
        if current[0] != material:
            out.append("usemtl " + material)
        if current[1] != smooth:
            out.append("s " + smooth)
        current = (material, smooth)
        out.append("f " + " ".join("%d/%d/%d" % c for c in corners))
    return "\n".join(out) + "\n"


def dump(value, indent=0):
    """JSON with short arrays of numbers (and arrays of them) on one line."""
    pad = "  " * indent
    if isinstance(value, dict):
        items = [pad + "  " + json.dumps(k) + ": " + dump(v, indent + 1).lstrip() for k, v in value.items()]
        return pad + "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        flat = all(not isinstance(v, (dict, list)) for v in value)
        small = all(isinstance(v, list) and all(not isinstance(x, (dict, list)) for x in v) for v in value)
        if flat or small:
            return pad + json.dumps(value, separators=(", ", ": "))
        return pad + "[\n" + ",\n".join(dump(v, indent + 1) for v in value) + "\n" + pad + "]"
    return pad + json.dumps(value)


if __name__ == "__main__":
    with open("room.json", "w") as f:
        f.write(dump(room()) + "\n")
    with open("chair.obj", "w") as f:
        f.write(chair_obj())
