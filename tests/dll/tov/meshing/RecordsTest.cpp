/*
 * Tests three supports of the mesher: the paged record pool, error reporting and the edge ring
 * check. The pool test compares addresses, the error test reads back both the listener text and
 * the log, and the ring test damages one neighbour link at a time in a built square and expects a
 * distinct code for each kind of damage.
 */
#include <gtest/gtest.h>

#include "MeshingFixtures.h"
#include "dll/tov/meshing/MeshError.h"

namespace {

using namespace XoTest;

TEST(PagedPool, RecordsNeverMoveAndPage1StartsAt1024)
{
    Xo::PagedPool<CDTVertex> pool;
    EXPECT_EQ(pool.size(), 0u);
    std::vector<CDTVertex*> made;
    for (int i = 0; i < 1024; ++i)
        made.push_back(pool.allocate());
    // 1024 records fill page 0; record 1024 opens page 1.
    EXPECT_EQ(pool.pageCount(), 1u);
    made.push_back(pool.allocate());
    EXPECT_EQ(pool.size(), 1025u);
    EXPECT_EQ(pool.pageCount(), 2u);
    // Pointers taken before page 1 opened must still match, because links between records are raw
    // addresses.
    for (int i = 0; i < 1025; ++i)
        ASSERT_EQ(&pool[std::size_t(i)], made[std::size_t(i)]);
}

TEST(MeshError, OneListenerLineAndOneLogEntry)
{
    Diagnostics d;
    Xo::MeshError("Bad edge after initial edge creation for face %d", 17);
    EXPECT_EQ(d.text(), "error: Bad edge after initial edge creation for face 17\n");
    const auto entries = GetCOREInterface()->Log()->GetEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, LOG_TYPE_ERROR);
    EXPECT_FALSE(entries[0].dialog);
    EXPECT_EQ(entries[0].title, "Varn Initial Meshing");
    EXPECT_EQ(entries[0].text, "Bad edge after initial edge creation for face 17\n");
    // A text with a conversion in it is never used as a format.
    Xo::MeshError("%s", "100%d done");
    // The %d arrives through an argument, so it must come out literally.
    EXPECT_NE(d.text().find("100%d done"), std::string::npos);
}

TEST(EdgeRingCheck, OpenEdgesPassAndAForeignSelfLinkFails)
{
    Mesh mesh = squareMesh();
    FixedQuality q;
    TestCDT cdt(mesh, q);
    cdt.BuildFromMesh();
    CDTFace& f = cdt.face(0);
    EXPECT_EQ(cdt.CheckEdgeRing(CDTLink(&f, 0)), 0);  // open
    EXPECT_EQ(cdt.CheckEdgeRing(CDTLink(&f, 2)), 0);  // the shared diagonal
    const CDTLink saved = f.nbr[0];
    f.nbr[0] = CDTLink(&f, 1);
    EXPECT_EQ(cdt.CheckEdgeRing(CDTLink(&f, 0)), 1);
    // Restored so that the next case contains a single fault.
    f.nbr[0] = saved;
    // A ring member whose end vertices differ fails the walk.
    CDTFace& g = cdt.face(1);
    const CDTLink gs = f.nbr[2];
    f.nbr[2] = CDTLink(&g, 1);
    EXPECT_EQ(cdt.CheckEdgeRing(CDTLink(&f, 2)), 2);
    f.nbr[2] = gs;
}

}  // namespace
