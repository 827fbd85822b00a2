/*
 * Checks ChunkSaver and ChunkLoader against each other and against byte streams built by hand.
 * Node trees go through writeNode into a saver and come back through readLevel, so comparing trees
 * proves a round trip, while chunkBytes encodes the layout independently for the format and damage
 * tests. Injected faults make a chosen call misbehave, and TempDir gives the file tests a
 * directory to themselves. On the loader, finish patches the recorded references and then runs the
 * post-load callbacks, so both must be recorded before it is called.
 */
#include "platform/host/ChunkStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A chunk tree; ids with the top bit set hold chunks, the others data.
struct Node {
    USHORT id = 0;
    Bytes data;
    std::vector<Node> children;
    // Member-wise, so comparing two trees compares ids, data and the order of children at every
    // depth.
    bool operator==(const Node&) const = default;
};
// A chunk header holds just an id and a length, so the reader needs this convention to know
// whether to descend or to read bytes: 0x8001 is a container, 0x0010 is data.
bool isContainer(USHORT id) { return (id & 0x8000) != 0; }

Node leaf(USHORT id, Bytes data) { return Node{id, std::move(data), {}}; }
Node box(USHORT id, std::vector<Node> children) { return Node{id, {}, std::move(children)}; }

// Returns void because ASSERT_EQ can only be used in such functions. A failed assertion leaves
// just the current call, so outer levels of the recursion carry on. Children are written before
// EndChunk so that the parent's length covers them.
void writeNode(ISave& s, const Node& n)
{
    s.BeginChunk(n.id);
    if (isContainer(n.id)) {
        for (const Node& c : n.children)
            writeNode(s, c);
    } else {
        ULONG w = 0;
        // An empty leaf also passes here, with size 0, and must answer IO_OK with a count of 0.
        ASSERT_EQ(s.Write(n.data.data(), static_cast<ULONG>(n.data.size()), &w), IO_OK);
        ASSERT_EQ(w, n.data.size());
    }
    s.EndChunk();
}

// Reads one level the way the engine's readers do; answers the first
// failure, IO_OK when the level ended properly.
IOResult readLevel(ILoad& l, std::vector<Node>& out)
{
    for (;;) {
        IOResult r = l.OpenChunk();
        // IO_END is the normal way out of a level, whether the parent's payload or the whole
        // stream is used up. No chunk was opened, so there is none to close.
        if (r == IO_END)
            return IO_OK;
        if (r != IO_OK)
            return r;
        Node n;
        n.id = l.CurChunkID();
        if (isContainer(n.id)) {
            r = readLevel(l, n.children);
        } else {
            n.data.resize(l.CurChunkLength());
            ULONG got = 0;
            r = l.Read(n.data.data(), static_cast<ULONG>(n.data.size()), &got);
            // Read answers IO_OK even when it moves less than asked, so a short payload shows only
            // in the count.
            if (r == IO_OK && got != n.data.size())
                r = IO_ERROR;
        }
        // Closes even after a failed read or a failed nested level. Without this the loader would
        // keep chunks open on the error path, and the damage tests expect it to be balanced there.
        // The earlier failure in r wins over the result of the close.
        IOResult c = l.CloseChunk();
        if (r != IO_OK)
            return r;
        if (c != IO_OK)
            return c;
        out.push_back(std::move(n));
    }
}

// Covers the edge shapes: an empty data chunk, an empty container, containers two deep, and a
// 300-byte payload whose length does not fit in one byte. The three top-level chunks take 69, 11
// and 320 bytes, headers included.
std::vector<Node> sampleTree()
{
    return {
        box(0x8001, {leaf(0x0010, {1, 2, 3, 4}),
                     box(0x8002, {leaf(0x0011, {}), leaf(0x0012, {'h', 'e', 'l', 'l', 'o'})}),
                     box(0x8003, {})}),
        leaf(0x0020, {0xff}),
        box(0x8004, {leaf(0x0021, Bytes(300, 0x5a))}),
    };
}

Bytes save(const std::vector<Node>& tree)
{
    ChunkSaver s;
    for (const Node& n : tree)
        writeNode(s, n);
    // EXPECT rather than ASSERT, since this function returns a value. finish is what reports a
    // chunk left open.
    EXPECT_EQ(s.finish(), IO_OK);
    return s.bytes();
}

// Encodes one chunk without using ChunkSaver, so a mistake in the saver cannot hide itself. Id
// 0x8001 with a 5-byte payload becomes 01 80, then 05 and seven zero bytes, then the payload: a
// 10-byte header in front of the data.
Bytes chunkBytes(USHORT id, const Bytes& payload)
{
    Bytes b = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)};
    // Widened to 64 bits because the loop shifts by up to 56, which would be undefined on a
    // narrower type.
    std::uint64_t n = payload.size();
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A private directory per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string t = (fs::temp_directory_path() / "xo_chunk_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer ending
        // in a null character.
        std::vector<char> name(t.begin(), t.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        _path = name.data();
    }
    ~TempDir()
    {
        // With an error_code, remove_all reports file system errors instead of throwing them; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(_path, ec);
    }
    std::string file(const char* name) const { return (_path / name).string(); }
    // Counts direct entries only. The file tests use it to show that writeFile leaves nothing
    // beside its target.
    std::size_t nbEntries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(_path), fs::directory_iterator()));
    }

private:
    fs::path _path;
};

void writeRaw(const std::string& path, const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller goes on to use it. Existing content is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readRaw(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a comparison with the old text
    // also proves that the file still exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ------------------------------------------------------------ round trips

TEST(ChunkStreamFormat, ChunkIsLittleEndianIdThen64BitLengthThenPayload)
{
    ChunkSaver s;
    s.BeginChunk(0xABCD);
    s.BeginChunk(0x1234);
    const std::uint8_t data[] = {0xAA, 0xBB};
    ASSERT_EQ(s.Write(data, 2, nullptr), IO_OK);
    s.EndChunk();
    s.EndChunk();
    // The outer length counts the inner header too: CD AB, length 12, then 34 12, length 2, then
    // AA BB, 24 bytes less the two bytes of each id being 20 for lengths and data.
    EXPECT_EQ(s.bytes(), chunkBytes(0xABCD, chunkBytes(0x1234, {0xAA, 0xBB})));
}

TEST(ChunkStreamRoundTrip, NestedTreeThroughMemory)
{
    ChunkLoader l(save(sampleTree()));
    std::vector<Node> back;
    ASSERT_EQ(readLevel(l, back), IO_OK);
    EXPECT_EQ(back, sampleTree());
    EXPECT_TRUE(l.isBalanced());
}

TEST(ChunkStreamRoundTrip, NestedTreeThroughFileReplacingAnOlderFile)
{
    TempDir dir;
    const std::string path = dir.file("scene.bin");
    writeRaw(path, "an older file");

    ChunkSaver s;
    for (const Node& n : sampleTree())
        writeNode(s, n);
    // The result must replace the older file completely; leftover bytes from it would make the
    // read below fail or differ.
    ASSERT_EQ(s.writeFile(path), IO_OK);
    EXPECT_EQ(dir.nbEntries(), 1u);  // no temporary left behind

    ChunkLoader l;
    ASSERT_EQ(l.readFile(path), IO_OK);
    std::vector<Node> back;
    ASSERT_EQ(readLevel(l, back), IO_OK);
    EXPECT_EQ(back, sampleTree());
}

TEST(ChunkStreamRoundTrip, FileErrors)
{
    TempDir dir;
    ChunkLoader l;
    EXPECT_EQ(l.readFile(dir.file("missing.bin")), IO_ERROR);
    // After a failed readFile the loader acts as an empty stream, so opening answers the normal
    // end and not an error.
    EXPECT_EQ(l.OpenChunk(), IO_END);  // left empty

    // A parent that is a regular file cannot hold the target.
    writeRaw(dir.file("plain"), "x");
    ChunkSaver s;
    writeNode(s, leaf(1, {1}));
    EXPECT_EQ(s.writeFile(dir.file("plain") + "/scene.bin"), IO_ERROR);
}

TEST(ChunkStreamRoundTrip, CStrings)
{
    ChunkSaver s;
    s.BeginChunk(0x10);
    ASSERT_EQ(s.WriteCString("Box001"), IO_OK);
    s.EndChunk();
    // A name chunk without its terminator, as a damaged file might hold.
    Bytes bytes = concat({s.bytes(), chunkBytes(0x11, {'a', 'b', 'c'})});

    ChunkLoader l(bytes);
    char* str = nullptr;
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    // Six characters and the terminator, which is stored as part of the payload.
    EXPECT_EQ(l.CurChunkLength(), 7u);
    ASSERT_EQ(l.ReadCStringChunk(&str), IO_OK);
    EXPECT_STREQ(str, "Box001");
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    ASSERT_EQ(l.ReadCStringChunk(&str), IO_OK);
    // The payload holds just the three letters, so the loader has to supply the terminator itself
    // instead of running on past the chunk.
    EXPECT_STREQ(str, "abc");
    ASSERT_EQ(l.CloseChunk(), IO_OK);
}

// ------------------------------------------------------------ reading rules

TEST(ChunkLoaderRead, PastTheEndMovesWhatIsLeftWithOk)
{
    ChunkLoader l(chunkBytes(0x10, {1, 2, 3, 4, 5}));
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    std::uint8_t buf[8] = {};
    ULONG got = 99;
    EXPECT_EQ(l.Read(buf, 3, &got), IO_OK);
    EXPECT_EQ(got, 3u);
    // Three of the five bytes are gone, so asking for 8 moves 2, and the next read moves 0. All of
    // them answer IO_OK: running out of data is not an error here, and callers must look at the
    // count.
    EXPECT_EQ(l.Read(buf, 8, &got), IO_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(l.Read(buf, 1, &got), IO_OK);
    EXPECT_EQ(got, 0u);
}

TEST(ChunkLoaderRead, ReadStopsAtTheInnermostChunkNotItsParent)
{
    ChunkLoader l(concat({chunkBytes(0x8001, concat({chunkBytes(0x10, {1}), chunkBytes(0x11, {2, 3})}))}));
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    std::uint8_t buf[4] = {};
    ULONG got = 0;
    // The parent's payload goes on for another 12 bytes, so a limit taken from the parent would
    // let four bytes through, three of them from the next header.
    EXPECT_EQ(l.Read(buf, 4, &got), IO_OK);
    EXPECT_EQ(got, 1u);  // not the sibling's header
}

TEST(ChunkLoaderRead, TransfersOutsideAChunkFail)
{
    ChunkLoader l(chunkBytes(0x10, {1}));
    std::uint8_t b = 0;
    // Starts at a nonzero value so that the check below proves the count is cleared on failure.
    ULONG got = 7;
    EXPECT_EQ(l.Read(&b, 1, &got), IO_ERROR);
    EXPECT_EQ(got, 0u);
    // A non-null start value for the same reason: the failing call must null the pointer, not just
    // leave it.
    char* str = reinterpret_cast<char*>(&b);
    EXPECT_EQ(l.ReadCStringChunk(&str), IO_ERROR);
    EXPECT_EQ(str, nullptr);
    EXPECT_EQ(l.CloseChunk(), IO_ERROR);
}

TEST(ChunkLoaderClose, SkipsUnreadBytesAndUnopenedNestedChunks)
{
    // The outer payload is 34 bytes, 13 for 0x10 and 21 for 0x8002 with its child. However little
    // of it was read, closing the outer chunk has to land behind all of it, on the header of 0x20.
    const Bytes inner = concat({chunkBytes(0x10, {1, 2, 3}), chunkBytes(0x8002, chunkBytes(0x11, {4}))});
    const Bytes stream = concat({chunkBytes(0x8001, inner), chunkBytes(0x20, {9})});

    struct Case {
        const char* what;
        int opensInside;  // chunks opened below the outer one before closing
        ULONG bytesRead;  // read from the innermost opened chunk
    };
    const Case cases[] = {
        {"nothing read", 0, 0},
        {"first child partly read", 1, 1},
        {"first child fully read", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkLoader l(stream);
        ASSERT_EQ(l.OpenChunk(), IO_OK);
        for (int i = 0; i < c.opensInside; ++i)
            ASSERT_EQ(l.OpenChunk(), IO_OK);
        std::uint8_t buf[8];
        ULONG got = 0;
        if (c.bytesRead > 0) {
            ASSERT_EQ(l.Read(buf, c.bytesRead, &got), IO_OK);
        }
        for (int i = 0; i < c.opensInside; ++i)
            ASSERT_EQ(l.CloseChunk(), IO_OK);
        ASSERT_EQ(l.CloseChunk(), IO_OK);
        ASSERT_EQ(l.OpenChunk(), IO_OK);
        EXPECT_EQ(l.CurChunkID(), 0x20);
        ASSERT_EQ(l.Read(buf, 1, &got), IO_OK);
        EXPECT_EQ(buf[0], 9);
    }

    // Closing an inner chunk early lands on its next sibling.
    ChunkLoader l(stream);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    EXPECT_EQ(l.CurChunkID(), 0x8002);
    // The length of 0x8002 is that of its whole nested chunk, 10 header bytes and 1 of data.
    EXPECT_EQ(l.CurChunkLength(), chunkBytes(0x11, {4}).size());
}

TEST(ChunkLoaderOpen, AnswersEndAtTheEndOfEveryLevel)
{
    ChunkLoader empty{Bytes{}};
    EXPECT_EQ(empty.OpenChunk(), IO_END);

    ChunkLoader l(save({box(0x8001, {box(0x8002, {}), leaf(0x10, {1})}), leaf(0x20, {})}));
    ASSERT_EQ(l.OpenChunk(), IO_OK);            // 0x8001
    ASSERT_EQ(l.OpenChunk(), IO_OK);            // 0x8002, empty
    EXPECT_EQ(l.OpenChunk(), IO_END);
    // A call that answers IO_END opens nothing, so repeating it changes no depth and the
    // CloseChunk that follows still belongs to 0x8002.
    EXPECT_EQ(l.OpenChunk(), IO_END);           // stays at the end
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    ASSERT_EQ(l.OpenChunk(), IO_OK);            // 0x10
    EXPECT_EQ(l.CurChunkID(), 0x10);
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    EXPECT_EQ(l.OpenChunk(), IO_END);           // end of 0x8001
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    ASSERT_EQ(l.OpenChunk(), IO_OK);            // 0x20
    EXPECT_EQ(l.CurChunkLength(), 0u);
    EXPECT_EQ(l.OpenChunk(), IO_END);           // an empty data chunk has no chunks
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    EXPECT_EQ(l.OpenChunk(), IO_END);           // top level
}

// ------------------------------------------------------------ damaged input

TEST(ChunkLoaderDamage, MalformedStreamsAnswerErrorWithoutReadingOutside)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Bytes valid = chunkBytes(0x10, {7});
    // In the nested cases chunkBytes gives the parent a correct length, so only the child is
    // wrong. The child running into a sibling claims 4 bytes while its parent has 1 left, although
    // the stream has enough: the limit must be the parent's end. With the length near 2^64,
    // position plus length would wrap round to a small number.
    const std::vector<Case> cases = {
        {"a lone byte", {0x01}},
        {"header cut short", {0x10, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"payload shorter than its length", {0x10, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"length near 2^64", {0x10, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0}},
        {"child longer than its parent",
         chunkBytes(0x8001, {0x10, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"child header cut inside its parent", chunkBytes(0x8001, {0x10, 0, 1, 0})},
        {"child running past the parent into a sibling",
         concat({chunkBytes(0x8001, {0x10, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1}), valid})},
        {"garbage after a valid chunk", concat({valid, {0xee, 0xee}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkLoader l(c.bytes);
        std::vector<Node> out;
        EXPECT_EQ(readLevel(l, out), IO_ERROR);
        // Holds because a failed OpenChunk leaves nothing open and readLevel closes what it did
        // open.
        EXPECT_TRUE(l.isBalanced());
    }
}

TEST(ChunkLoaderDamage, EveryTruncationFailsExceptAtTopLevelBoundaries)
{
    const std::vector<Node> tree = sampleTree();
    const Bytes full = save(tree);
    std::vector<std::size_t> boundaries = {0};
    // Top-level chunks simply follow one another, so the size of each saved alone gives the
    // offsets where one ends: 0, 69, 80 and 400.
    for (const Node& n : tree)
        boundaries.push_back(boundaries.back() + save({n}).size());

    for (std::size_t k = 0; k <= full.size(); ++k) {
        SCOPED_TRACE(k);
        ChunkLoader l(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(k)));
        std::vector<Node> out;
        // A cut exactly between top-level chunks leaves a shorter but valid stream, since nothing
        // in the format states how many chunks there should be. A cut anywhere else splits a
        // header or a payload and must fail.
        bool atBoundary = std::find(boundaries.begin(), boundaries.end(), k) != boundaries.end();
        EXPECT_EQ(readLevel(l, out), atBoundary ? IO_OK : IO_ERROR);
    }
}

// ------------------------------------------------------------ injected faults

TEST(ChunkStreamFaults, TransferFaultsAnswerTheirCodeAndMovedCount)
{
    struct Case {
        IOResult result;
        ULONG nbMoved;
        // The smaller of nbMoved and the 8 bytes each transfer asks for.
        ULONG expectMoved;
    };
    const Case cases[] = {
        {IO_ERROR, 0, 0},  // failed
        {IO_OK, 3, 3},     // short
        {IO_END, 1, 1},
        {7, 100, 8},       // another code; never more than asked
    };
    Bytes payload(24);
    // Each byte equals its own offset, so a value read back tells where it came from.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        SCOPED_TRACE(c.nbMoved);
        // Aimed at the second transfer, so the ones before and after it show that the fault fires
        // once and leaves the others alone.
        const ChunkStreamFault fault{ChunkStreamOp::Transfer, 2, c.result, c.nbMoved};

        ChunkSaver s;
        s.injectFault(fault);
        s.BeginChunk(0x10);
        ULONG counts[3];
        IOResult results[3];
        for (int i = 0; i < 3; ++i)
            results[i] = s.Write(payload.data() + 8 * i, 8, &counts[i]);
        s.EndChunk();
        EXPECT_EQ(results[0], IO_OK);
        EXPECT_EQ(results[1], c.result);
        EXPECT_EQ(results[2], IO_OK);
        EXPECT_EQ(counts[1], c.expectMoved);
        // For the short case this is the header, 16 bytes from the two good writes and 3 from the
        // faulty one. The chunk's content is shorter, but the stream stays well formed.
        EXPECT_EQ(s.bytes().size(), CHUNK_HEADER_SIZE + 16 + c.expectMoved);  // only what moved

        ChunkLoader l(chunkBytes(0x10, payload));
        l.injectFault(fault);
        ASSERT_EQ(l.OpenChunk(), IO_OK);
        std::uint8_t buf[8];
        ULONG got = 0;
        ASSERT_EQ(l.Read(buf, 8, &got), IO_OK);
        // A filler value that the payload does not contain, so bytes compared below must come from
        // this read.
        std::memset(buf, 0xcc, sizeof buf);
        EXPECT_EQ(l.Read(buf, 8, &got), c.result);
        ASSERT_EQ(got, c.expectMoved);
        EXPECT_TRUE(std::equal(buf, buf + got, payload.begin() + 8));
        ASSERT_EQ(l.Read(buf, 8, &got), IO_OK);
        // After a short read of 3 the next byte is payload[11]. In the last case all 8 bytes moved
        // in spite of the code 7, so reading goes on at payload[16].
        EXPECT_EQ(buf[0], payload[8 + c.expectMoved]);  // resumes after what moved
    }
}

TEST(ChunkStreamFaults, CStringTransfersCountAsTransfers)
{
    ChunkSaver s;
    s.injectFault({ChunkStreamOp::Transfer, 1, IO_OK, 2});
    s.BeginChunk(0x10);
    // Two of the five bytes moved and the transfer itself said IO_OK. Unlike Write, which leaves
    // the count to its caller, WriteCString turns a short transfer into an error.
    EXPECT_EQ(s.WriteCString("name"), IO_ERROR);  // short
    s.EndChunk();

    ChunkLoader l(chunkBytes(0x10, {'n', 0}));
    l.injectFault({ChunkStreamOp::Transfer, 1, 5, 0});
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    char* str = nullptr;
    // A code other than IO_OK is passed on unchanged, and no partial string is handed out.
    EXPECT_EQ(l.ReadCStringChunk(&str), 5);
    EXPECT_EQ(str, nullptr);
}

TEST(ChunkStreamFaults, OpenChunkFaultLeavesTheStreamAsItWas)
{
    const Bytes stream = concat({chunkBytes(0x10, {}), chunkBytes(0x11, {})});
    for (IOResult code : {IO_ERROR, IO_END, 9}) {
        SCOPED_TRACE(code);
        ChunkLoader l(stream);
        // Calls are counted per operation, so the CloseChunk in between does not use up the count
        // and the second OpenChunk is hit.
        l.injectFault({ChunkStreamOp::OpenChunk, 2, code, 0});
        ASSERT_EQ(l.OpenChunk(), IO_OK);
        ASSERT_EQ(l.CloseChunk(), IO_OK);
        EXPECT_EQ(l.OpenChunk(), code);
        EXPECT_EQ(l.openDepth(), 0u);
        // The failed call consumed no bytes, so simply trying again opens the chunk it would have
        // opened.
        ASSERT_EQ(l.OpenChunk(), IO_OK);
        EXPECT_EQ(l.CurChunkID(), 0x11);
    }
}

TEST(ChunkStreamFaults, CloseChunkFaultStillLeavesTheChunk)
{
    ChunkLoader l(concat({chunkBytes(0x8001, chunkBytes(0x10, {1})), chunkBytes(0x11, {})}));
    l.injectFault({ChunkStreamOp::CloseChunk, 1, IO_ERROR, 0});
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    // The error is reported, yet the chunk is left and its unread child skipped. Otherwise the
    // next OpenChunk would find 0x10 inside it instead of 0x11.
    EXPECT_EQ(l.CloseChunk(), IO_ERROR);
    EXPECT_EQ(l.openDepth(), 0u);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    EXPECT_EQ(l.CurChunkID(), 0x11);
    EXPECT_EQ(l.faults().nbCalls(ChunkStreamOp::CloseChunk), 1u);
}

TEST(ChunkStreamFaults, FailedCommitKeepsThePreviousFile)
{
    TempDir dir;
    const std::string path = dir.file("scene.bin");
    writeRaw(path, "previous");
    ChunkSaver s;
    writeNode(s, leaf(0x10, {1, 2}));
    // The stream is complete and balanced, so the injected Commit failure is the only reason for
    // writeFile to fail.
    s.injectFault({ChunkStreamOp::Commit, 1, IO_ERROR, 0});
    EXPECT_EQ(s.writeFile(path), IO_ERROR);
    EXPECT_EQ(readRaw(path), "previous");
    EXPECT_EQ(dir.nbEntries(), 1u);  // the temporary was removed
}

// ------------------------------------------------------------ balance

TEST(ChunkSaverBalance, MisuseIsDetectedAndNeverReachesTheFile)
{
    struct Case {
        const char* what;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        void (*run)(ChunkSaver&);
    };
    const Case cases[] = {
        {"chunk left open",
         [](ChunkSaver& s) {
             s.BeginChunk(1);
             s.BeginChunk(2);
             s.EndChunk();
         }},
        {"end without a chunk",
         [](ChunkSaver& s) {
             s.BeginChunk(1);
             s.EndChunk();
             // No chunk is open after this surplus call, so a check of the depth alone would pass;
             // isBalanced has to remember the misuse.
             s.EndChunk();
         }},
        {"data outside a chunk",
         [](ChunkSaver& s) {
             const std::uint8_t b = 1;
             ULONG w = 9;
             // Likewise leaves the depth at zero, but a refused write outside a chunk still counts
             // as misuse for isBalanced and finish.
             EXPECT_EQ(s.Write(&b, 1, &w), IO_ERROR);
             EXPECT_EQ(w, 0u);
         }},
    };
    TempDir dir;
    const std::string path = dir.file("scene.bin");
    writeRaw(path, "previous");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkSaver s;
        c.run(s);
        EXPECT_FALSE(s.isBalanced());
        EXPECT_EQ(s.finish(), IO_ERROR);
        EXPECT_EQ(s.writeFile(path), IO_ERROR);
        EXPECT_EQ(readRaw(path), "previous");
    }
}

TEST(ChunkLoaderBalance, ChunkLeftOpenFailsFinish)
{
    ChunkLoader l(chunkBytes(0x10, {}));
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    EXPECT_FALSE(l.isBalanced());
    EXPECT_EQ(l.finish(), IO_ERROR);
}

// ------------------------------------------------------------ references and post-load

TEST(ChunkStreamRefs, ReferenceIdsAreBackPatchedWithTheLoadedObjects)
{
    int savedA = 0, savedB = 0, unsaved = 0;
    ChunkSaver s;
    s.BeginChunk(0x10);
    // A braced list is evaluated from left to right. Asking for an id registers the object, so the
    // second request for savedA gets the first one's id again, and null gets -1 without being
    // registered.
    const int ids[] = {s.GetRefID(&savedA), s.GetRefID(&savedB), s.GetRefID(&savedA), s.GetRefID(nullptr)};
    for (int id : ids)
        ASSERT_EQ(s.Write(&id, sizeof id, nullptr), IO_OK);
    s.EndChunk();
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[3], -1);
    EXPECT_GE(ids[0], 0);
    s.setAutoRegister(false);
    // With automatic registration off, an object not yet known gets -1 and the list of objects
    // does not grow.
    EXPECT_EQ(s.GetRefID(&unsaved), -1);
    ASSERT_EQ(s.refObjects().size(), 2u);

    // The reloaded file has new objects in place of the saved ones.
    int loadedA = 0, loadedB = 0;
    // Ids serve as indexes into this table, so it needs as many entries as the saver has
    // registered objects.
    std::vector<void*> table(s.refObjects().size());
    table[static_cast<std::size_t>(ids[0])] = &loadedA;
    table[static_cast<std::size_t>(ids[1])] = &loadedB;

    ChunkLoader l(s.bytes());
    l.setRefTable(table);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    void* fields[6];
    // A non-null start value tells a field that was left alone apart from one that was patched to
    // null.
    std::fill(std::begin(fields), std::end(fields), &unsaved);  // what a field held before
    for (int i = 0; i < 4; ++i) {
        int id = 0;
        ULONG got = 0;
        ASSERT_EQ(l.Read(&id, sizeof id, &got), IO_OK);
        // The loader keeps the address of the field and writes through it in finish, so the field
        // must neither move nor die before then.
        ASSERT_EQ(l.RecordBackpatch(id, &fields[i]), IO_OK);
    }
    // Recording accepts ids it cannot resolve; whether they resolve is settled in finish, which
    // nulls the field and counts it.
    ASSERT_EQ(l.RecordBackpatch(57, &fields[4]), IO_OK);     // unknown id
    ASSERT_EQ(l.RecordBackpatch(ids[0], &fields[5], 3), IO_OK);  // a part the table lacks
    EXPECT_EQ(l.RecordBackpatch(0, nullptr), IO_ERROR);
    ASSERT_EQ(l.CloseChunk(), IO_OK);
    EXPECT_EQ(fields[0], &unsaved);  // nothing patched before the end

    ASSERT_EQ(l.finish(), IO_OK);
    EXPECT_EQ(fields[0], &loadedA);
    EXPECT_EQ(fields[1], &loadedB);
    EXPECT_EQ(fields[2], &loadedA);
    EXPECT_EQ(fields[3], &unsaved);  // -1: left alone
    EXPECT_EQ(fields[4], nullptr);
    EXPECT_EQ(fields[5], nullptr);
    // Id 57 and part 3 of a known id. The -1 means no reference and is not counted.
    EXPECT_EQ(l.nbUnresolvedBackpatches(), 2u);
    EXPECT_EQ(l.ObjectForRefID(ids[1]), &loadedB);
    EXPECT_EQ(l.ObjectForRefID(-1), nullptr);
}

TEST(ChunkStreamRefs, ResolverSeesIdAndPart)
{
    int a = 0, b = 0;
    ChunkLoader l;
    // Stands in for the table and is asked with both numbers, so one id can lead to several
    // objects: 4 with part 0 gives a, with part 1 gives b.
    l.setRefResolver([&](int id, ULONG part) -> void* { return id == 4 ? (part == 0 ? &a : &b) : nullptr; });
    void* f0 = nullptr;
    void* f1 = nullptr;
    l.RecordBackpatch(4, &f0, 0);
    l.RecordBackpatch(4, &f1, 1);
    ASSERT_EQ(l.finish(), IO_OK);
    EXPECT_EQ(f0, &a);
    EXPECT_EQ(f1, &b);
}

// Logs its name when run and can, as set by its public fields, register another callback, look at
// a patched field or throw. The log and the pointers belong to the test and must outlive finish.
class Recorder : public PostLoadCallback {
public:
    Recorder(std::vector<std::string>& log, std::string name, int priority)
        : _log(log), _name(std::move(name)), _priority(priority) {}
    void Proc(ILoad* iload) override
    {
        // Logged first, so that a callback which then throws still shows that it ran.
        _log.push_back(_name);
        if (_then)
            iload->RegisterPostLoadCallback(_then);
        // Copied during the callback, since looking after finish could not tell whether patching
        // came before or after.
        if (_field)
            _fieldSeen = *_field;
        if (_throws)
            throw std::runtime_error("callback failed");
    }
    int Priority() override { return _priority; }

    PostLoadCallback* _then = nullptr;
    void** _field = nullptr;  // a back-patched field to look at
    void* _fieldSeen = nullptr;
    bool _throws = false;

private:
    std::vector<std::string>& _log;
    std::string _name;
    int _priority;
};

// Must be created with new, as Proc deletes it. The loader may not touch a callback again once its
// Proc has returned, not even to ask for its priority.
class SelfDeleting : public PostLoadCallback {
public:
    explicit SelfDeleting(std::vector<std::string>& log) : _log(log) {}
    void Proc(ILoad*) override
    {
        _log.push_back("self");
        delete this;
    }
    int Priority() override { return 8; }

private:
    std::vector<std::string>& _log;
};

TEST(ChunkStreamPostLoad, CallbacksRunOnceInAscendingPriorityAfterBackPatching)
{
    std::vector<std::string> log;
    int object = 0;
    void* field = nullptr;

    Recorder solution(log, "solution", 9), early(log, "early", 1), late(log, "late", 20), tie(log, "tie", 9);
    Recorder added(log, "added", 10);
    solution._then = &added;  // registered while running, still before "late"
    solution._field = &field;

    ChunkLoader l;
    l.setRefTable({&object});
    l.RecordBackpatch(0, &field);
    l.RegisterPostLoadCallback(&late);
    l.RegisterPostLoadCallback(&solution);
    l.RegisterPostLoadCallback(new SelfDeleting(log));
    l.RegisterPostLoadCallback(&tie);
    l.RegisterPostLoadCallback(&early);
    l.RegisterPostLoadCallback(&solution);  // twice: runs once
    l.RegisterPostLoadCallback(nullptr);

    ASSERT_EQ(l.finish(), IO_OK);
    // The priorities in order are 1, 8, 9, 9, 10 and 20. Registration order was mixed on purpose
    // and decides only the tie at 9, where solution came before tie.
    EXPECT_EQ(log, (std::vector<std::string>{"early", "self", "solution", "tie", "added", "late"}));
    EXPECT_EQ(solution._fieldSeen, &object);  // patched before the callbacks

    // The list must be used up by the first call: the self-deleting callback no longer exists, so
    // running it again would use freed memory.
    ASSERT_EQ(l.finish(), IO_OK);  // a second finish does nothing
    EXPECT_EQ(log.size(), 6u);
}

TEST(ChunkStreamPostLoad, ThrowingCallbackFailsFinishButOthersRun)
{
    std::vector<std::string> log;
    Recorder bad(log, "bad", 1), good(log, "good", 2);
    bad._throws = true;
    ChunkLoader l;
    l.RegisterPostLoadCallback(&good);
    l.RegisterPostLoadCallback(&bad);
    // The callback with priority 1 throws first. finish keeps the exception in, goes on to the
    // next callback and reports the failure only through its result.
    EXPECT_EQ(l.finish(), IO_ERROR);
    EXPECT_EQ(log, (std::vector<std::string>{"bad", "good"}));
}

}  // namespace
