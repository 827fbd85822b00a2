#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "WebTestUtil.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "platform/host/CoreInterface.h"

namespace {

using namespace XoWebTest;
using Xo::WebDdf;
using DataPtr = Xo::RCShdPtr<WebDdf::WebData>;

std::string upper(std::string s) {
    // The character is taken as unsigned because toupper is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::vector<HostLogEntry> logEntries() { return GetCOREInterface()->Log()->GetEntries(); }

class WebCache : public ::testing::Test {
protected:
    void SetUp() override { GetCOREInterface()->Log()->Clear(); }
    // Pointers local to a test body are already destroyed at this point, so an entry still counted
    // here is held by something that outlives the test.
    void TearDown() override { EXPECT_EQ(WebDdf::WebCache::size(), 0u) << "a test left web data alive"; }
    ModuleScope _module;
};

TEST_F(WebCache, AnyLetterCaseFindsTheLiveWebData) {
    const std::string path = exampleWeb("isotropic.ies");
    DataPtr first = WebDdf::loadWebData(path.c_str(), nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isCached());
    // The upper-case path names no file on a case-sensitive file system, so success here has to
    // come from the cache.
    const DataPtr second = WebDdf::loadWebData(upper(path).c_str(), nullptr);
    EXPECT_EQ(second.getPtr(), first.getPtr());
    EXPECT_EQ(WebDdf::WebCache::find(upper(path).c_str()).getPtr(), first.getPtr());
    EXPECT_EQ(WebDdf::WebCache::size(), 1u);
}

TEST_F(WebCache, LastReleaseRemovesTheEntryAndTheNextLoadReadsAgain) {
    const std::string path = exampleWeb("hemisphere.ies");
    DataPtr data = WebDdf::loadWebData(path.c_str(), nullptr);
    ASSERT_TRUE(data);
    DataPtr copy = data;
    data.reset();
    EXPECT_TRUE(WebDdf::WebCache::find(path.c_str()));  // the copy keeps it
    // The cache holds no reference of its own; otherwise the entry would survive this reset.
    copy.reset();
    EXPECT_FALSE(WebDdf::WebCache::find(path.c_str()));
    EXPECT_EQ(WebDdf::WebCache::size(), 0u);
    // The upper-case name no longer hits the cache, and no such file exists.
    EXPECT_FALSE(WebDdf::loadWebData(upper(path).c_str(), nullptr));
    const DataPtr again = WebDdf::loadWebData(path.c_str(), nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isCached());
    EXPECT_TRUE(logEntries().empty());
}

TEST_F(WebCache, CreatingAWebOfACachedFileGivesTheCachedWebData) {
    DataPtr first = makeWebData(makeData(3, {0, 180}, {0}, {4, 4}, "dup.ies"));
    const DataPtr second = makeWebData(makeData(3, {0, 180}, {0}, {9, 9}, "DUP.ies"));
    EXPECT_EQ(second.getPtr(), first.getPtr());
    // A constant intensity of 4 over the full sphere gives 16 pi, about 50.3. The second web's 9
    // would give about 113.1.
    EXPECT_NEAR(second->getIntegratedIntensity(), 4.0 * 4.0 * kPi, 1e-3);  // the first web's
    // The discarded duplicate left the entry of the first in place.
    EXPECT_EQ(WebDdf::WebCache::find("dup.ies").getPtr(), first.getPtr());
    EXPECT_EQ(WebDdf::WebCache::size(), 1u);
}

TEST_F(WebCache, InsertKeepsItsOwnCopyOfTheName) {
    std::string name = "owned-name.ies";
    DataPtr data = makeWebData(makeData(3, {0, 180}, {0}, {1, 1}, name));
    // The new text has the same length, so it overwrites the characters in place. An entry that
    // merely pointed at them would now be named by a row of x.
    name.assign(name.size(), 'x');  // the caller's text changes
    EXPECT_EQ(WebDdf::WebCache::find("OWNED-NAME.IES").getPtr(), data.getPtr());
    // The shared web is given other data: the data whose text named the
    // entry is gone, and the entry still answers to its name and goes with
    // its web data.
    Xo::LtCastablePtr<> other(makeData(3, {0, 180}, {0}, {2, 2}, "other-name.ies"));
    data->getWeb()->setPhotometricData(other.get());
    EXPECT_EQ(WebDdf::WebCache::find("owned-name.ies").getPtr(), data.getPtr());
    EXPECT_FALSE(WebDdf::WebCache::find("other-name.ies"));
    data.reset();
    EXPECT_FALSE(WebDdf::WebCache::find("owned-name.ies"));
}

TEST_F(WebCache, HashIgnoresLetterCaseAndWidensSignedBytes) {
    EXPECT_EQ(WebDdf::WebCache::hash(""), 0u);
    EXPECT_EQ(WebDdf::WebCache::hash("a"), 65u);
    EXPECT_EQ(WebDdf::WebCache::hash("A"), 65u);
    // Worked out, 66 * 65 = 4290, and 4290 xor 66 = 4224. The letters enter in upper case, as 65
    // and 66.
    EXPECT_EQ(WebDdf::WebCache::hash("ab"), (66u * 65u) ^ 66u);
    EXPECT_EQ(WebDdf::WebCache::hash("Web.IES"), WebDdf::WebCache::hash("wEB.ies"));
    // As a signed char the byte E9 is -23, and widening it to 64 bits fills the upper bits with
    // ones. Going through unsigned char would give 0xE9 and a different hash.
    EXPECT_EQ(WebDdf::WebCache::hash("\xE9"), 0xFFFFFFFFFFFFFFE9ull);
}

// Web data is looked up, created and released on many threads at once; a
// look-up must never pick up web data whose last reference is going.
TEST_F(WebCache, ConcurrentLoadAndReleaseOfOneFile) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 60; ++i) {
                // Several threads can miss here together and each go on to create the web. That is
                // allowed, since creating a web under a live name hands back the existing data.
                DataPtr data = WebDdf::WebCache::find("shared.ies");
                if (!data) data = makeWebData(makeData(3, {0, 90, 180}, {0}, {2, 2, 2}, "shared.ies"));
                // data goes out of scope at the end of each pass, so the last reference is often
                // dropped while other threads are looking up the same name.
                if (!data || !data->getSampler() || !data->getWeb() || data->getWeb()->getMultiplier() != 1.0f)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---------------------------------------------------------------------------
// Load failures and their messages.

enum class ReaderMode { Throws, FoundNothing, NotFound, Dark };
// makeTestReader takes no arguments, so the wanted behaviour reaches the reader through this
// global. Set it before the load, because read() looks at it when called.
ReaderMode gReaderMode = ReaderMode::Throws;

// Counts its own references: it starts with one for its creator, cast() adds one for the caller,
// and the release() that reaches zero deletes it. The private destructor keeps other code from
// destroying it directly.
class TestReader final : public Xo::LtWebReader {
public:
    Xo::LtCastable* cast(const Xo::LtInterfaceId& id) override {
        if (!(id == Xo::kLtWebReaderInterfaceId)) return nullptr;
        newReference();
        return this;
    }
    void newReference() override { ++_count; }
    void release() override {
        if (--_count == 0) delete this;
    }
    Xo::LtCastable* read(const char* fileName, const char*, bool& found) override {
        // Set before the switch so that it is also written when read() throws. FoundNothing and
        // NotFound both return null, and this flag alone separates a logged failure from a silent
        // one.
        found = gReaderMode != ReaderMode::NotFound;
        switch (gReaderMode) {
        case ReaderMode::Throws:
            throw Xo::LtWebReadEx("damaged");
        case ReaderMode::Dark:
            return makeData(3, {0, 90, 180}, {0}, {0, 0, 0}, fileName);
        default:
            return nullptr;
        }
    }

private:
    ~TestReader() override = default;
    std::atomic<int> _count{1};
};

Xo::LtCastable* makeTestReader() { return new TestReader; }

TEST_F(WebCache, FailuresAreLoggedWithTheFileNameAsArgument) {
    struct Case {
        const char* name;
        Xo::LtId replaced;
        Xo::ComponentManager::Factory factory;
        ReaderMode mode;
        const char* file;
        std::string text;  // empty: nothing logged
    };
    const Case cases[] = {
        {"no reader", Xo::kLtWebReaderId, nullptr, ReaderMode::Throws, "a.ies",
         "INTERNAL ERROR: Photometric webs cannot be loaded."},
        {"no web object", Xo::kLtWebObjectId, nullptr, ReaderMode::Throws, "b.ies", "b.ies is not a photometric web."},
        {"reader throws", Xo::kLtWebReaderId, makeTestReader, ReaderMode::Throws, "c.ies",
         "The photometric web, c.ies, is not valid."},
        {"reader gives no data", Xo::kLtWebReaderId, makeTestReader, ReaderMode::FoundNothing, "d.ies",
         "d.ies is not a photometric web."},
        {"web without light", Xo::kLtWebReaderId, makeTestReader, ReaderMode::Dark, "e.ies",
         "The photometric web, e.ies, is not valid."},
        {"format characters in the name", Xo::kLtWebReaderId, makeTestReader, ReaderMode::Throws, "50%s%n%d.ies",
         "The photometric web, 50%s%n%d.ies, is not valid."},
        {"file not found", Xo::kLtWebReaderId, makeTestReader, ReaderMode::NotFound, "f.ies", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCOREInterface()->Log()->Clear();
        // Lives inside the loop body, so each replacement ends before the next case installs its
        // own.
        FactoryScope scope(c.replaced, c.factory);
        gReaderMode = c.mode;
        EXPECT_FALSE(WebDdf::loadWebData(c.file, nullptr));
        const std::vector<HostLogEntry> entries = logEntries();
        if (c.text.empty()) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        // Stops the test on a wrong count, because the lines below index the first entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].type, 1u);
        EXPECT_TRUE(entries[0].dialog);
        EXPECT_EQ(entries[0].title, "Radiosity");
        // Comparing the whole text matters for the name with percent signs: it must appear
        // unchanged, which requires passing it as an argument and not as part of the format.
        EXPECT_EQ(entries[0].text, c.text);
    }
    // The out-parameter form gives the same.
    FactoryScope scope(Xo::kLtWebReaderId, makeTestReader);
    gReaderMode = ReaderMode::Throws;
    // The pointer starts out holding a live web, so the check below shows that a failed load
    // clears it and does not leave the earlier data behind.
    DataPtr out = makeWebData(makeData(3, {0, 180}, {0}, {1, 1}, "previous.ies"));
    WebDdf::loadWebData(out, "g.ies", nullptr);
    EXPECT_FALSE(out);
}

TEST_F(WebCache, MissingFilesAndEmptyNamesGiveNoneSilently) {
    EXPECT_FALSE(WebDdf::loadWebData("", nullptr));
    EXPECT_FALSE(WebDdf::loadWebData(nullptr, nullptr));
    EXPECT_FALSE(WebDdf::loadWebData("/no/such/dir/missing.ies", nullptr));
    // Directories are separated by a zero character and the list ends with an empty entry. The
    // literal's own terminator supplies the second closing zero.
    const char dirs[] = "/no/such/dir\0/nor/this\0";
    EXPECT_FALSE(WebDdf::loadWebData("missing.ies", dirs));
    EXPECT_TRUE(logEntries().empty());
}

TEST_F(WebCache, SearchDirectoriesFindTheFileByItsBaseName) {
    // The zeros are appended as single characters because appending them as C strings would add
    // nothing.
    const std::string dirs = std::string("/no/such/dir") + '\0' + XO_EXAMPLE_WEBS_DIR + '\0' + '\0';
    const DataPtr data = WebDdf::loadWebData("isotropic.ies", dirs.c_str());
    ASSERT_TRUE(data);
    // The entry answers to the bare name given to loadWebData, although the file was found in a
    // search directory.
    EXPECT_EQ(WebDdf::WebCache::find("ISOTROPIC.IES").getPtr(), data.getPtr());
}

} // namespace
