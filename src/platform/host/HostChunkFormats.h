#pragma once

// The stand-in host's own saved forms of a mesh and a transform, written
// into (and read from) the chunk the caller has open.
//
// Mesh (little-endian):
//   u32 vertex count V, u32 face count F
//   V x (f32 x, y, z)
//   F x (u32 v0, v1, v2, u32 smoothing groups, u32 flags)
//   u32 map channel count M, then per channel: u8 supported, and when
//   supported u32 map vertex count T, u32 map face count G (G = F),
//   T x (f32 u, v, w), G x (u32 t0, t1, t2)
// Transform: four rows of three f32.
//
// Reading checks every count against the bytes the chunk still holds and
// every index against what it indexes; whatever does not fit, and every
// short transfer, answers IO_ERROR and leaves the target empty (mesh) or
// unchanged (transform). A failing transfer answers the stream's result.

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"

class Mesh;
class Matrix3;

IOResult SaveMeshChunk(ISave* save, const Mesh& mesh);
IOResult LoadMeshChunk(ILoad* load, Mesh& mesh);

IOResult SaveMatrix3Chunk(ISave* save, const Matrix3& tm);
IOResult LoadMatrix3Chunk(ILoad* load, Matrix3& tm);
