/*
 * Checks the per-face data that travels with a mesh. A manager held by the mesh owns one channel
 * per kind, and changes to the faces are passed to every channel through an enumeration with a
 * callback. The central case follows the order needed when faces are replaced: create, copy, then
 * delete. Other tests cover refused ranges, early stops and copies of the mesh.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/host/Mesh.h"
#include "platform/host/MeshFaceData.h"

namespace {

// Visitor built from a function, for the tests.
class Visit : public IFaceDataChannelsEnumCallBack {
public:
    explicit Visit(std::function<bool(IFaceDataChannel*)> f) : _f(std::move(f)) {}
    // The returned bool steers the enumeration: false ends it and becomes its result.
    bool Proc(IFaceDataChannel* c) override { return _f(c); }

private:
    std::function<bool(IFaceDataChannel*)> _f;
};

// A second kind of channel, to see enumeration over several.
class OtherChannel : public IntFaceDataChannel {
public:
    using IntFaceDataChannel::IntFaceDataChannel;
    // The manager tells kinds apart by this id, so an id of its own lets this channel stand beside
    // the plain int one.
    Class_ID DataChannelID() const override { return Class_ID(7, 7); }
    std::unique_ptr<IFaceDataChannel> CloneChannel() const override {
        auto c = std::make_unique<OtherChannel>(0);
        // The clone starts with no faces, so i is always its current end and each step appends one
        // face before setting it.
        for (std::uint32_t i = 0; i < Count(); ++i) {
            c->FacesCreated(i, 1);
            c->Set(i, Get(i));
        }
        return c;
    }
};

// Gives null when the mesh has no manager or the manager has no int channel. The static cast
// relies on the class id to name the true type.
IntFaceDataChannel* intChannel(Mesh& m)
{
    auto* mgr = dynamic_cast<IFaceDataMgr*>(m.GetInterface(FACEDATAMGR_INTERFACE));
    return mgr ? static_cast<IntFaceDataChannel*>(mgr->GetFaceDataChan(IntFaceDataChannel::ClassID())) : nullptr;
}

// A mesh of nbFaces faces whose int channel holds 100 + face index.
Mesh makeTagged(int nbFaces)
{
    Mesh m;
    m.setNumFaces(nbFaces);
    auto ch = std::make_unique<IntFaceDataChannel>(nbFaces);
    for (int f = 0; f < nbFaces; ++f)
        ch->Set(f, 100 + f);
    // Ownership passes to the manager, so ch must not be used after this.
    EXPECT_TRUE(m.GetFaceDataMgr()->AddFaceDataChan(std::move(ch)));
    return m;
}

TEST(HostFaceData, ManagerAnswersUnderItsId)
{
    Mesh m = makeTagged(2);
    BaseInterface* bi = m.GetInterface(FACEDATAMGR_INTERFACE);
    ASSERT_NE(bi, nullptr);
    EXPECT_EQ(bi->GetID(), Interface_ID(0x1b454148, 0x6a066927));
    auto* mgr = dynamic_cast<IFaceDataMgr*>(bi);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->NumFaceDataChans(), 1u);
    // One channel per kind.
    EXPECT_FALSE(mgr->AddFaceDataChan(std::make_unique<IntFaceDataChannel>(2)));
    EXPECT_FALSE(mgr->AddFaceDataChan(nullptr));
    EXPECT_EQ(mgr->NumFaceDataChans(), 1u);
    EXPECT_EQ(mgr->GetFaceDataChan(Class_ID(1, 1)), nullptr);

    // Switching the manager off hides it from both ways of asking.
    m.SetAnswersFaceDataMgr(false);
    EXPECT_EQ(m.GetInterface(FACEDATAMGR_INTERFACE), nullptr);
    EXPECT_EQ(m.GetFaceDataMgr(), nullptr);
}

// The write-back order: append the new faces, copy each new face's data from
// its source face, drop the old faces from the front.
TEST(HostFaceData, CreateCopyDeleteCarriesSourceData)
{
    Mesh m = makeTagged(3);
    m.GetFaceDataMgr()->AddFaceDataChan(std::make_unique<OtherChannel>(3, -1));
    const std::uint32_t oldCount = 3;
    // Output face j comes from source face src[j] (face 1 split in three, face 2 in two).
    const std::vector<std::uint32_t> src = {0, 1, 1, 1, 2, 2};
    const std::uint32_t n = std::uint32_t(src.size());

    IFaceDataMgr* mgr = m.GetFaceDataMgr();
    int visited = 0;
    Visit create([&](IFaceDataChannel* c) {
        ++visited;
        // Appends the six new faces behind the three old ones, for nine in total. The old faces
        // stay in place as sources for the copy.
        return c->FacesCreated(oldCount, n);
    });
    EXPECT_TRUE(mgr->EnumFaceDataChans(create));
    EXPECT_EQ(visited, 2);
    Visit copy([&](IFaceDataChannel* c) {
        bool ok = true;
        // Face j is written to 3 + j, so no source is overwritten. The call stands before the &&
        // so that it still runs after an earlier failure.
        for (std::uint32_t j = 0; j < n; ++j)
            ok = c->FaceCopied(src[j], oldCount + j) && ok;
        return ok;
    });
    EXPECT_TRUE(mgr->EnumFaceDataChans(copy));
    // Must come last, as the copy reads these faces. Removing them moves the new ones down to
    // 0..5, which then hold 100, 101, 101, 101, 102, 102.
    Visit drop([&](IFaceDataChannel* c) { return c->FacesDeleted(0, oldCount); });
    EXPECT_TRUE(mgr->EnumFaceDataChans(drop));

    IntFaceDataChannel* ch = intChannel(m);
    ASSERT_NE(ch, nullptr);
    ASSERT_EQ(ch->Count(), n);
    for (std::uint32_t j = 0; j < n; ++j)
        EXPECT_EQ(ch->Get(j), 100 + int(src[j])) << "output face " << j;
    auto* other = static_cast<IntFaceDataChannel*>(mgr->GetFaceDataChan(Class_ID(7, 7)));
    ASSERT_EQ(other->Count(), n);
}

TEST(HostFaceData, CreatedFacesTakeDefaultAndBadRangesFail)
{
    IntFaceDataChannel ch(2, 42);
    ch.Set(0, 1);
    ch.Set(1, 2);
    // Face 1 moves to index 3, and the two new faces in between take the channel's default of 42.
    EXPECT_TRUE(ch.FacesCreated(1, 2)); // insert in the middle
    EXPECT_EQ(ch.Data(), (std::vector<int>{1, 42, 42, 2}));
    EXPECT_FALSE(ch.FacesCreated(5, 1));
    EXPECT_FALSE(ch.FacesDeleted(3, 2));
    // In 32 bits 0xffffffff + 2 wraps to 1, which would pass a simple check of the end against the
    // count.
    EXPECT_FALSE(ch.FacesDeleted(0xffffffffu, 2)); // no wrap-around
    EXPECT_FALSE(ch.FaceCopied(0, 4));
    EXPECT_FALSE(ch.FaceCopied(4, 0));
    // The refused calls above changed nothing.
    EXPECT_EQ(ch.Count(), 4u);
    EXPECT_TRUE(ch.FacesDeleted(1, 2));
    EXPECT_EQ(ch.Data(), (std::vector<int>{1, 2}));
    ch.AllFacesDeleted();
    EXPECT_EQ(ch.Count(), 0u);
}

TEST(HostFaceData, EnumerationStopsAtFirstRefusal)
{
    Mesh m = makeTagged(1);
    m.GetFaceDataMgr()->AddFaceDataChan(std::make_unique<OtherChannel>(1));
    int visited = 0;
    Visit refuse([&](IFaceDataChannel*) {
        ++visited;
        return false;
    });
    EXPECT_FALSE(m.GetFaceDataMgr()->EnumFaceDataChans(refuse));
    // Two channels are present, but the second is not visited after the first refuses.
    EXPECT_EQ(visited, 1);
}

TEST(HostFaceData, MeshCopyClonesChannels)
{
    Mesh m = makeTagged(2);
    Mesh c(m);
    IntFaceDataChannel* orig = intChannel(m);
    IntFaceDataChannel* copy = intChannel(c);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, orig);
    EXPECT_EQ(copy->Data(), orig->Data());
    copy->Set(0, -5);
    EXPECT_EQ(orig->Get(0), 100);

    // The first removal succeeds; the second finds nothing and says so. The copy keeps its own
    // channel.
    EXPECT_TRUE(m.GetFaceDataMgr()->RemoveFaceDataChan(IntFaceDataChannel::ClassID()));
    EXPECT_FALSE(m.GetFaceDataMgr()->RemoveFaceDataChan(IntFaceDataChannel::ClassID()));
    EXPECT_EQ(intChannel(m), nullptr);
    EXPECT_NE(intChannel(c), nullptr);

    // A mesh without the manager copies as one without it.
    m.SetAnswersFaceDataMgr(false);
    Mesh d(m);
    EXPECT_EQ(d.GetFaceDataMgr(), nullptr);
}

} // namespace
