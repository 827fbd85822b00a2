/*
 * Checks how a mesh stores its vertices, faces and channels, and what each resize, copy or switch
 * does to them. Map channels 0 and up carry texture faces and vertices, with 0 used for vertex
 * colours, and the hidden channels sit at -1 and -2. Channels have sizes of their own that do not
 * follow the mesh, so code that changes the face count must resize them itself. Most tests start
 * from the same two-triangle square and change one thing at a time.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/host/Mesh.h"
#include "platform/host/MeshDisplay.h"
#include "platform/host/MeshFaceData.h"

namespace {

// Two triangles sharing the edge 0-2 of the unit square.
Mesh makeQuad()
{
    Mesh m;
    m.setNumVerts(4);
    // Replaces the whole vector, so the list must have as many entries as the count set above.
    m.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(2, 3, 0);
    for (Face& f : m.faces) {
        // One common smoothing group for both triangles, and each of their edges visible.
        f.smGroup = 1;
        f.flags = EDGE_ALL;
    }
    return m;
}

TEST(HostMeshFace, MaterialIdSitsAboveTheEdgeBits)
{
    Face f;
    f.setEdgeVisFlags(true, false, true);
    f.setMatID(0xBEEF);
    EXPECT_EQ(f.getMatID(), 0xBEEF);
    // Edge 1 was set hidden, so A and C remain, and the material id has not spilled into these
    // bits.
    EXPECT_EQ(f.flags & EDGE_ALL, EDGE_A | EDGE_C);
    EXPECT_EQ(f.flags >> FACE_MATID_SHIFT, 0xBEEFu);
    f.setEdgeVis(1, true);
    f.setMatID(3);
    // The new id replaces the old upper 16 bits completely: were it merely merged, parts of 0xBEEF
    // would remain. The edge bits are untouched.
    EXPECT_EQ(f.flags, (3u << 16) | EDGE_ALL);
}

TEST(HostMeshChannels, SupportRangeAndGrowth)
{
    Mesh m = makeQuad();
    // Channels 0 and 1 exist from the start but are not switched on. The hidden ones are not part
    // of this count.
    EXPECT_EQ(m.getNumMaps(), 2);
    for (int mp = -2; mp < 2; ++mp)
        EXPECT_FALSE(m.mapSupport(mp)) << mp;
    EXPECT_FALSE(m.mapSupport(-3));
    EXPECT_FALSE(m.mapSupport(2));
    EXPECT_EQ(m.MapPtr(-3), nullptr);
    // Map throws for a channel that does not exist, while MapPtr answers null. Callers that are
    // unsure have to use MapPtr.
    EXPECT_THROW(m.Map(2), std::out_of_range);

    m.setMapSupport(-2);
    m.setMapSupport(5);
    EXPECT_TRUE(m.mapSupport(-2));
    EXPECT_FALSE(m.mapSupport(-1));
    // The count is the highest channel plus one. Channel 4 came into being on the way to 5, but
    // stays off.
    EXPECT_EQ(m.getNumMaps(), 6);
    EXPECT_TRUE(m.mapSupport(5));
    EXPECT_FALSE(m.mapSupport(4));
    // Hidden channels are distinct storage.
    m.setNumMapVerts(-2, 7);
    EXPECT_EQ(m.getNumMapVerts(-2), 7);
    EXPECT_EQ(m.getNumMapVerts(-1), 0);
    m.setMapSupport(MAX_MESHMAPS); // past the limit: ignored
    EXPECT_EQ(m.getNumMaps(), 6);
    m.setMapSupport(5, false);
    EXPECT_FALSE(m.mapSupport(5));
    EXPECT_EQ(m.getNumMapFaces(5), 0);
}

TEST(HostMeshChannels, SwitchingOnMirrorsTheFaces)
{
    Mesh m = makeQuad();
    m.setMapSupport(1);
    m.setMapSupport(0);
    ASSERT_EQ(m.getNumMapFaces(1), 2);
    EXPECT_EQ(m.mapFaces(1)[1], TVFace(2, 3, 0));
    ASSERT_EQ(m.getNumMapVerts(1), 4);
    // Channel 1 starts with the mesh's own positions as texture vertices, so entry 2 equals vertex
    // 2, and its faces repeat the corner indices.
    EXPECT_EQ(m.mapVerts(1)[2], Point3(1, 1, 0));
    EXPECT_EQ(m.vertCol()[3], Point3(1, 1, 1)); // vertex colours start white
    // Switching on again keeps the content.
    m.mapVerts(1)[2] = Point3(0.5f, 0.5f, 0);
    m.setMapSupport(1);
    EXPECT_EQ(m.mapVerts(1)[2], Point3(0.5f, 0.5f, 0));
}

TEST(HostMeshChannels, ResizeWithAndWithoutKeep)
{
    Mesh m = makeQuad();
    m.setMapSupport(1);
    // The reference is used across all the resizes below, so these must change the channel in
    // place and not replace it.
    MeshMap& map = m.Map(1);
    map.tv[3] = Point3(0.25f, 0.75f, 0);

    ASSERT_TRUE(map.setNumVerts(6, true));
    EXPECT_EQ(map.tv[3], Point3(0.25f, 0.75f, 0));
    EXPECT_EQ(map.tv[5], Point3());
    ASSERT_TRUE(map.setNumFaces(3, true));
    EXPECT_EQ(map.tf[1], TVFace(2, 3, 0));
    EXPECT_EQ(map.tf[2], TVFace());

    ASSERT_TRUE(m.setNumMapVerts(1, 6, false));
    // The count was 6 already: asking without keep clears the content even when the size does not
    // change.
    EXPECT_EQ(map.tv[3], Point3());
    ASSERT_TRUE(m.setNumMapFaces(1, 2, false));
    EXPECT_EQ(map.tf[1], TVFace());
    EXPECT_FALSE(map.setNumVerts(-1));
    EXPECT_FALSE(m.setNumMapVerts(9, 3)); // no such channel
    EXPECT_TRUE(m.mapSupport(1));       // resizing leaves support alone
}

TEST(HostMeshChannels, MeshResizeLeavesChannelsAndKeepsSelection)
{
    Mesh m = makeQuad();
    m.setMapSupport(1);
    m.faceSel.Set(1);
    m.vertSel.Set(3);
    m.setVDataSupport(VDATA_SELECT);
    m.vertexFloat(VDATA_SELECT)[3] = 0.5f;

    // Faces replaced without keep: the selection bits and texture faces stay.
    ASSERT_TRUE(m.setNumFaces(5, false));
    EXPECT_EQ(m.faces[1], Face());
    EXPECT_TRUE(m.faceSel[1]);
    EXPECT_EQ(m.faceSel.GetSize(), 5);
    // The mesh now has five faces and the channel still two, so the two must not be indexed
    // together until the channel is resized.
    EXPECT_EQ(m.getNumMapFaces(1), 2);

    // Vertices grown with keep: positions, selection and vertex data kept, new ones zero.
    ASSERT_TRUE(m.setNumVerts(6, true));
    EXPECT_EQ(m.verts[2], Point3(1, 1, 0));
    EXPECT_EQ(m.verts[5], Point3());
    EXPECT_TRUE(m.vertSel[3]);
    EXPECT_EQ(m.vertexFloat(VDATA_SELECT)[3], 0.5f);
    EXPECT_EQ(m.vertexFloat(VDATA_SELECT)[5], 0.0f);
    // The same count without keep resets the positions to zero.
    ASSERT_TRUE(m.setNumVerts(6, false));
    EXPECT_EQ(m.verts[2], Point3());
    EXPECT_FALSE(m.setNumVerts(-2));
}

TEST(HostMeshChannels, VertexColoursAreChannelZero)
{
    Mesh m = makeQuad();
    // Sizing the colour data is enough to switch channel 0 on, with no call to setMapSupport
    // before it.
    ASSERT_TRUE(m.setNumVCFaces(m.getNumFaces()));
    ASSERT_TRUE(m.setNumVertCol(5));
    EXPECT_TRUE(m.mapSupport(0));
    EXPECT_EQ(m.getNumVertCol(), 5);
    // These are pointers into the channel's own vectors. Growing the vector may move it, so they
    // have to be fetched again after a resize, as is done below.
    EXPECT_EQ(m.vertCol(), m.Map(0).tv.data());
    EXPECT_EQ(m.vcFace(), m.Map(0).tf.data());
    m.vertCol()[4] = Point3(0.2f, 0.4f, 0.6f);
    ASSERT_TRUE(m.setNumVertCol(6, true));
    EXPECT_EQ(m.mapVerts(0)[4], Point3(0.2f, 0.4f, 0.6f));
    EXPECT_FALSE(m.setNumVertCol(-1));
    EXPECT_FALSE(m.setNumVCFaces(-1));

    m.setVCDisplayData(3);
    EXPECT_EQ(m.getVCDisplayChannel(), 3);
    m.setVCDisplayData();
    EXPECT_EQ(m.getVCDisplayChannel(), 0);
}

TEST(HostMeshChannels, VertexDataChannels)
{
    Mesh m = makeQuad();
    EXPECT_FALSE(m.vDataSupport(2));
    EXPECT_EQ(m.vertexFloat(2), nullptr);
    m.setVDataSupport(2);
    // Using slot 2 creates slots 0 to 2.
    EXPECT_EQ(m.getNumVData(), 3);
    EXPECT_EQ(m.vDataType(2), VDATA_TYPE_FLOAT);
    EXPECT_FALSE(m.vDataSupport(1)); // slots below exist but carry no type
    ASSERT_NE(m.vertexFloat(2), nullptr);
    m.freeVData(2);
    EXPECT_FALSE(m.vDataSupport(2));
    EXPECT_EQ(m.vDataType(2), VDATA_TYPE_NONE);
    m.freeVData(50); // nothing there: no effect
    m.setVDataSupport(0);
    m.freeAllVData();
    EXPECT_EQ(m.getNumVData(), 0);
}

TEST(HostMeshChannels, DeepCopyIsIndependent)
{
    Mesh m = makeQuad();
    m.setMapSupport(1);
    m.setMapSupport(-1);
    m.faceSel.Set(0);
    // Built before the copy, so that the copy can be seen to take over the normals as well.
    m.buildNormals();

    Mesh c;
    c.DeepCopy(m);
    EXPECT_EQ(c.verts, m.verts);
    EXPECT_EQ(c.faces, m.faces);
    EXPECT_TRUE(c.mapSupport(-1));
    EXPECT_EQ(c.Map(1), m.Map(1));
    EXPECT_TRUE(c.faceSel[0]);
    EXPECT_TRUE(c.normalsBuilt());
    // Changes go into the copy and the original is read, which would expose shared storage.
    c.Map(1).tv[0] = Point3(9, 9, 9);
    c.verts[0] = Point3(9, 9, 9);
    EXPECT_EQ(m.Map(1).tv[0], Point3(0, 0, 0));
    EXPECT_EQ(m.verts[0], Point3(0, 0, 0));

    Mesh moved(std::move(c));
    EXPECT_EQ(moved.verts[0], Point3(9, 9, 9));
    moved.FreeAll();
    EXPECT_EQ(moved.getNumFaces(), 0);
    EXPECT_FALSE(moved.mapSupport(1));
    // Freeing brings the mesh back to the two channels of a new one.
    EXPECT_EQ(moved.getNumMaps(), 2);
}

TEST(HostMeshDisplay, CacheResetIsCountedAndCanBeAbsent)
{
    Mesh m = makeQuad();
    // GetInterface returns a base pointer, so the wanted type is reached by a dynamic cast, which
    // gives null if the object is of another type.
    auto* dd = dynamic_cast<IMeshDisplayData*>(m.GetInterface(MESH_DISPLAY_DATA_INTERFACE));
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(dd->GetID(), MESH_DISPLAY_DATA_INTERFACE);
    m.GetDisplayData()->BuildDisplayData();
    EXPECT_TRUE(m.GetDisplayData()->HasCachedData());
    dd->InvalidateDisplayData();
    dd->InvalidateDisplayData();
    // Each call counts, although the second one found no cached data left to drop.
    EXPECT_EQ(m.GetDisplayData()->GetResetCount(), 2);
    EXPECT_FALSE(m.GetDisplayData()->HasCachedData());

    // A copy starts with a fresh cache.
    Mesh c(m);
    EXPECT_EQ(c.GetDisplayData()->GetResetCount(), 0);
    EXPECT_NE(c.GetDisplayData(), m.GetDisplayData());

    EXPECT_EQ(m.GetInterface(Interface_ID(1, 2)), nullptr);
    // After this the mesh acts like one that lacks the interface, so callers must be ready for
    // null.
    m.SetAnswersDisplayData(false);
    EXPECT_EQ(m.GetInterface(MESH_DISPLAY_DATA_INTERFACE), nullptr);
    m.SetAnswersDisplayData(true);
    EXPECT_NE(m.GetInterface(MESH_DISPLAY_DATA_INTERFACE), nullptr);
}

TEST(HostMeshBounds, BoxOfVertices)
{
    Mesh m = makeQuad();
    const Box3 b = m.getBoundingBox();
    EXPECT_EQ(b.pmin, Point3(0, 0, 0));
    EXPECT_EQ(b.pmax, Point3(1, 1, 0));
    const Matrix3 tm = TransMatrix(Point3(0, 0, 2));
    // The box is that of the moved vertices; the mesh itself is not changed.
    EXPECT_EQ(m.getBoundingBox(&tm).pmax, Point3(1, 1, 2));
    EXPECT_TRUE(Mesh().getBoundingBox().IsEmpty());
}

} // namespace
