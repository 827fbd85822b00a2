/*
 * Tests the low-level reading and writing helpers, the chunk scope, the XML exception and the base
 * persistence context. Most stream tests build a few bytes by hand, open a chunk with
 * diOpenNextChunk, hold it in a DiLoadChunk and inject a fault into a chosen stream call. ioCode
 * then turns the outcome into a number, so that success and the expected failures fit in one
 * table. A chunk must be opened before a DiLoadChunk is made for it.
 */
#include "dll/tov/core/radiosity/distributions/DiEx.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/distributions/DiPersistenceContext.h"
#include "dll/tov/core/radiosity/distributions/persistence/PersistenceTestUtil.h"

#include "dll/tov/support/IOError.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Xo;
using namespace XoTest;

namespace {

// Runs f and answers the I/O code it threw, or -1 when it returned.
template <typename F>
long ioCode(F&& f)
{
    // Only IOErrorEx is turned into a code. Any other exception passes through and fails the
    // running test.
    try {
        f();
    } catch (const IOErrorEx& e) {
        return long(e.getCode());
    }
    return -1;
}

} // namespace

TEST(DiTransfers, ReadResultCodes)
{
    struct Case {
        const char* name;
        IOResult result;
        ULONG nbMoved;
        long expectedCode;  // -1: accepted
        std::int32_t expectedValue;
    };
    // The value is stored low byte first as 04 03 02 01. When the stream ends after two bytes, 04
    // 03 arrive and the other two count as zero, which gives 0x0304. A short count with IO_OK is
    // an error instead.
    const Case cases[] = {
        {"full count", IO_OK, 4, -1, 0x01020304},
        {"short count", IO_OK, 3, IO_ERROR, 0},
        {"nothing moved", IO_OK, 0, IO_ERROR, 0},
        {"end, short: accepted, rest cleared", IO_END, 2, -1, 0x0304},
        {"error", IO_ERROR, 4, IO_ERROR, 0},
        {"other code passed on", 7, 4, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkLoader loader(chunk(0x1234, raw(std::int32_t(0x01020304))));
        ASSERT_TRUE(diOpenNextChunk(&loader));
        DiLoadChunk scope(&loader);
        loader.injectFault({ChunkStreamOp::Transfer, 1, c.result, c.nbMoved});
        std::int32_t value = -1;
        EXPECT_EQ(ioCode([&] { value = diReadValue<std::int32_t>(&loader); }), c.expectedCode);
        // After a throw the assignment has not happened and value is still -1, so it is compared
        // only for accepted reads.
        if (c.expectedCode < 0) {
            EXPECT_EQ(value, c.expectedValue);
        }
        scope.close();
    }
}

TEST(DiTransfers, WriteResultCodes)
{
    // The write asks for 12 bytes, three floats. Moving 11 with IO_OK is an error, 5 with IO_END
    // is accepted, and code 9 is passed on even though all 12 were moved.
    const std::pair<ChunkStreamFault, long> cases[] = {
        {{ChunkStreamOp::Transfer, 1, IO_OK, 12}, -1},
        {{ChunkStreamOp::Transfer, 1, IO_OK, 11}, IO_ERROR},
        {{ChunkStreamOp::Transfer, 1, IO_END, 5}, -1},
        {{ChunkStreamOp::Transfer, 1, 9, 12}, 9},
    };
    for (const auto& [fault, expected] : cases) {
        ChunkSaver saver;
        saver.injectFault(fault);
        const float rgb[3] = {1, 2, 3};
        EXPECT_EQ(ioCode([&] { diWriteFieldChunk(&saver, 0xB843, rgb, sizeof(rgb)); }), expected);
        // The field chunk must be closed even when the write inside it threw.
        EXPECT_TRUE(saver.isBalanced());
    }
}

TEST(DiTransfers, OpenNextChunkEndsAtEndAndPassesFailuresOn)
{
    ChunkLoader loader(cat({chunk(1, {}), chunk(2, {})}));
    EXPECT_TRUE(diOpenNextChunk(&loader));
    DiLoadChunk first(&loader);
    EXPECT_EQ(first.id(), 1);
    first.close();
    // Calls are counted from the loader's creation, so 2 means the next open. The fault strikes
    // once and uses up no chunk: the open after it still finds the second one.
    loader.injectFault({ChunkStreamOp::OpenChunk, 2, 6, 0});
    EXPECT_EQ(ioCode([&] { diOpenNextChunk(&loader); }), 6);
    EXPECT_TRUE(diOpenNextChunk(&loader));
    DiLoadChunk second(&loader);
    second.close();
    EXPECT_FALSE(diOpenNextChunk(&loader));

    // A chunk running past its parent is a malformed stream.
    Bytes bad = chunk(1, Bytes(4, 0));
    // Byte 2 is the low byte of the length, after the two id bytes. The chunk now claims 40 bytes
    // while 4 follow.
    bad[2] = 40;
    ChunkLoader broken(bad);
    EXPECT_EQ(ioCode([&] { diOpenNextChunk(&broken); }), IO_ERROR);
}

TEST(DiLoadChunkScope, FailingCloseIsReportedOnceAndNeverDuringUnwinding)
{
    const Bytes stream = chunk(0x42, raw(std::int32_t(5)));
    // Explicit close and the destructor on a normal exit both report it.
    for (bool explicitClose : {true, false}) {
        ChunkLoader loader(stream);
        loader.injectFault({ChunkStreamOp::CloseChunk, 1, 9, 0});
        // With no explicit close, the exception comes out of the scope's destructor, which must
        // therefore be allowed to throw. A failing ASSERT_TRUE leaves just the lambda, and ioCode
        // then answers -1 instead of 9.
        EXPECT_EQ(ioCode([&] {
                      ASSERT_TRUE(diOpenNextChunk(&loader));
                      DiLoadChunk scope(&loader);
                      if (explicitClose)
                          scope.close();
                  }),
                  9);
        EXPECT_TRUE(loader.isBalanced());
    }
    // While a read failure passes, the failing close is dropped: the read's
    // code arrives, and the chunk is still left.
    ChunkLoader loader(stream);
    // Both the read and the close fail. A second exception leaving a destructor during unwinding
    // would end the program, so the 7 of the read has to win over the 9.
    loader.injectFault({ChunkStreamOp::Transfer, 1, 7, 0});
    loader.injectFault({ChunkStreamOp::CloseChunk, 1, 9, 0});
    EXPECT_EQ(ioCode([&] {
                  ASSERT_TRUE(diOpenNextChunk(&loader));
                  DiLoadChunk scope(&loader);
                  diReadValue<std::int32_t>(&loader);
              }),
              7);
    EXPECT_TRUE(loader.isBalanced());
    // IO_END from a close is accepted.
    ChunkLoader ending(stream);
    ending.injectFault({ChunkStreamOp::CloseChunk, 1, IO_END, 0});
    EXPECT_EQ(ioCode([&] {
                  ASSERT_TRUE(diOpenNextChunk(&ending));
                  DiLoadChunk scope(&ending);
                  scope.close();
              }),
              -1);
}

TEST(DiChunkString, BoundedByTheChunkAndAlwaysTerminated)
{
    struct Case {
        const char* name;
        Bytes payload;
        std::size_t maxBytes;
        std::string expected;
        long code;
    };
    // The limit includes the terminator: "abc" takes 4 bytes with its NUL and fits, "abcd" takes 5
    // and is refused. Text ending with its chunk needs no NUL.
    const Case cases[] = {
        {"with NUL", text("spotDdf"), 64, "spotDdf", -1},
        {"without NUL", text("spotDdf", false), 64, "spotDdf", -1},
        {"stops at the first NUL", cat({text("ab"), text("cd")}), 64, "ab", -1},
        {"empty chunk", {}, 64, "", -1},
        {"exactly the limit", text("abc"), 4, "abc", -1},
        {"longer than the limit", text("abcd"), 4, "", IO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkLoader loader(chunk(0xB842, c.payload));
        ASSERT_TRUE(diOpenNextChunk(&loader));
        DiLoadChunk scope(&loader);
        std::string s;
        EXPECT_EQ(ioCode([&] { s = diReadChunkString(&loader, c.maxBytes); }), c.code);
        EXPECT_EQ(s, c.expected);
        scope.close();
    }
}

TEST(DiCountFits, CountsMustFitTheChunk)
{
    // The chunk has 52 bytes: 16 fixed ones and two entries of 18. Three entries would need 70.
    ChunkLoader loader(chunk(0xB844, Bytes(16 + 2 * 18, 0)));
    ASSERT_TRUE(diOpenNextChunk(&loader));
    DiLoadChunk scope(&loader);
    const std::pair<std::int64_t, long> cases[] = {
        {0, -1}, {2, -1}, {3, IO_ERROR}, {-1, IO_ERROR}, {0x7fffffff, IO_ERROR},
    };
    // The largest count times 18 doesn't fit in 32 bits, so the check must not let the product
    // wrap to a small number.
    for (const auto& [count, code] : cases)
        EXPECT_EQ(ioCode([&] { diCheckCountFits(&loader, count, 18, 16); }), code) << count;
    // Even with no entries, a fixed part of 100 bytes exceeds the 52 present.
    EXPECT_EQ(ioCode([&] { diCheckCountFits(&loader, 0, 18, 100); }), IO_ERROR);
    scope.close();
}

TEST(DiExXmlError, ReasonCopyAndClone)
{
    DiEx::ExXmlError e("dipersistencecontext", 12);
    EXPECT_STREQ(e.what(), "Error encountered in XML scene description");
    EXPECT_EQ(e.getReason(), "Error encountered in XML scene description");
    EXPECT_STREQ(e.getFile(), "dipersistencecontext");
    EXPECT_EQ(e.getLine(), 12);

    DiEx::ExXmlError copy = e;
    EXPECT_STREQ(copy.what(), e.what());
    // clone() hands over ownership. The cast below shows that the copy kept its derived type and
    // wasn't sliced to DiEx.
    std::unique_ptr<DiEx> clone(e.clone());
    auto* typed = dynamic_cast<DiEx::ExXmlError*>(clone.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getLine(), 12);

    // Catchable through either base.
    try {
        throw e;
    } catch (const std::runtime_error& r) {
        EXPECT_STREQ(r.what(), "Error encountered in XML scene description");
    }
    try {
        throw e;
    } catch (const ExBase& b) {
        EXPECT_EQ(b.getReason(), "Error encountered in XML scene description");
    }
}

TEST(DiPersistenceContextBase, EveryHookThrowsTheXmlError)
{
    DiPersistenceContext context(OsFilePath("scene.max"));
    EXPECT_EQ(context.getFilePath().getPath(), "scene.max");
    ChunkLoader loader;
    EXPECT_THROW(context.createDdf("x", &loader), DiEx::ExXmlError);
    EXPECT_THROW(context.createBrdf("x", &loader), DiEx::ExXmlError);
    EXPECT_THROW(context.createBtdf("x", &loader), DiEx::ExXmlError);
    // The type of the pointer passed in selects the createSurfProp overload, so both the spectrum
    // and the float hook are reached.
    std::unique_ptr<DiSurfProp<CoSpectrumT<float>>> spectrum;
    EXPECT_THROW(context.createSurfProp("x", spectrum, &loader), DiEx::ExXmlError);
    std::unique_ptr<DiSurfProp<float>> scalar;
    EXPECT_THROW(context.createSurfProp("x", scalar, &loader), DiEx::ExXmlError);
}
