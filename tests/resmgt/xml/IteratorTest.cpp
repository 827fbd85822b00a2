/*
 * Tests that iterators share one implementation when copied and separate only when one of them
 * moves. A fake implementation over a plain vector counts its clones, which makes each separation
 * visible. The last test runs the same iterator type over a parsed document, where stepping back
 * past the first element leads to the end position and stepping forward from there leads to the
 * first element again.
 */
#include "resmgt/Iterator.h"
#include "resmgt/XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace Xo {
namespace {

using ElementPtr = UnownedObjPtr<XmlElement>;

// Counts the clones it makes, so tests can see when an iterator copied its
// implementation.
class CountingImp : public IteratorImp<ElementPtr> {
public:
    // Keeps references to the list and the counter, so both must outlive every iterator; clones
    // share them and add to the same count.
    CountingImp(const std::vector<XmlElement*>& items, int& clones, std::size_t pos = 0)
        : _items(items), _clones(clones), _pos(pos) {}

    ElementPtr item() override {
        XO_ASSERT(_pos < _items.size());
        return _items[_pos];
    }
    void first() override { _pos = 0; }
    // For an empty list the unsigned subtraction wraps to the largest value, which atEnd still
    // reports as the end.
    void last() override { _pos = _items.size() - 1; }
    void end() override { _pos = _items.size(); }
    bool atEnd() const override { return _pos >= _items.size(); }
    bool atBegin() const override { return _pos == 0; }
    void next() override { ++_pos; }
    // Stepping back from position 0 wraps in the same way and lands at the end; a following next
    // wraps back to 0.
    void previous() override { --_pos; }
    std::size_t getCardinality() const override { return _items.size(); }
    IteratorImp<ElementPtr>* clone() const override {
        ++_clones;
        return new CountingImp(_items, _clones, _pos);
    }

private:
    const std::vector<XmlElement*>& _items;
    int& _clones;
    std::size_t _pos;
};

class IteratorTest : public ::testing::Test {
protected:
    IteratorTest() : a("a"), b("b"), c("c"), items{&a, &b, &c} {}
    // The iterator takes ownership of the new implementation.
    XmlElementIterator make() { return XmlElementIterator(new CountingImp(items, clones)); }

    XmlElement a, b, c;
    std::vector<XmlElement*> items;
    int clones = 0;
};

TEST_F(IteratorTest, AdvancingACopyClonesOnceAndLeavesTheOriginal) {
    XmlElementIterator original = make();
    XmlElementIterator copy(original);
    EXPECT_EQ(copy.getImp(), original.getImp());  // shared until changed

    EXPECT_EQ(original.getCardinality(), 3u);
    EXPECT_EQ(copy.getCardinality(), 3u);
    EXPECT_EQ(clones, 0);  // reading the size never clones

    ++copy;
    // The implementation was shared, so it had to be cloned before the move; otherwise the
    // original would have moved too.
    EXPECT_EQ(clones, 1);
    EXPECT_NE(copy.getImp(), original.getImp());
    EXPECT_EQ(copy.item().get(), &b);
    EXPECT_EQ(original.item().get(), &a);

    // Both own their implementation now: further moves clone nothing.
    copy.next();
    // The original became the sole holder when the copy separated, so it moves in place.
    original.last();
    EXPECT_EQ(copy.item().get(), &c);
    EXPECT_EQ(original.item().get(), &c);
    EXPECT_EQ(original.getCardinality(), 3u);
    EXPECT_EQ(clones, 1);
}

TEST_F(IteratorTest, AssignedIteratorSharesThenSeparates) {
    XmlElementIterator it = make();
    XmlElementIterator other = make();
    // Drops the implementation other held so far and shares the one of it.
    other = it;
    EXPECT_EQ(other.getImp(), it.getImp());
    // The iterator that moves gets the clone, and other keeps the old implementation at its
    // position.
    it.end();
    EXPECT_TRUE(it.atEnd());
    EXPECT_FALSE(other.atEnd());
    EXPECT_EQ(clones, 1);
}

TEST_F(IteratorTest, PostfixReturnsThePositionBeforeTheMove) {
    XmlElementIterator it = make();
    XmlElementIterator before = it++;
    EXPECT_EQ(before.item().get(), &a);
    EXPECT_EQ(it.item().get(), &b);
    EXPECT_TRUE(before.atBegin());
    EXPECT_FALSE(it.atBegin());
    // The returned copy shares the implementation at first, so the move that follows costs one
    // clone.
    EXPECT_EQ(clones, 1);

    XmlElementIterator back = it--;
    EXPECT_EQ(back.item().get(), &b);
    EXPECT_EQ(it.item().get(), &a);
}

TEST_F(IteratorTest, EmptyIteratorThrowsNullPointer) {
    XmlElementIterator empty;
    EXPECT_THROW(empty.item(), RCExUtil::ExNullPtr);
    // Moving an empty iterator is refused like reading it, not silently ignored.
    EXPECT_THROW(++empty, RCExUtil::ExNullPtr);
    EXPECT_THROW(empty.getCardinality(), RCExUtil::ExNullPtr);
}

// The element iterators of a parsed document.
TEST(XmlElementIteratorTest, WalksBothWaysAndStopsAtTheEnd) {
    std::istringstream in("<r><x/><y/><z/></r>");
    XmlDocument doc(in);
    XmlElementIterator it = doc.getRoot()->getChildren();

    std::vector<std::string> backward;
    // The loop can test atEnd in both directions, because going back from "x" gives the end
    // position.
    for (it.last(); !it.atEnd(); --it) backward.push_back(it.item()->getNodeName().str());
    EXPECT_EQ(backward, (std::vector<std::string>{"z", "y", "x"}));

    EXPECT_THROW(it.item(), Assertions::ExAssertionFailed);
    ++it;  // from the end forward to the first element
    EXPECT_TRUE(it.atBegin());
    EXPECT_EQ(it.item()->getNodeName(), "x");

    XmlElementIterator none = doc.getRoot()->getElementsByTagName("q");
    EXPECT_EQ(none.getCardinality(), 0u);
    // With no matches the iterator is at its end from the start, so a loop over it runs zero
    // times.
    EXPECT_TRUE(none.atEnd());
    EXPECT_THROW(none.item(), Assertions::ExAssertionFailed);
}

} // namespace
} // namespace Xo
