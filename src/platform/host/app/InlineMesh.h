#pragma once
// A mesh written out in the scene file: vertices, triangles and, per face,
// material ids and smoothing groups; map channel 1 and specified normals
// with their own index triangles or sharing the faces'.

#include "platform/host/Mesh.h"

class JsonRef;

Mesh ReadInlineMesh(const JsonRef& v);
