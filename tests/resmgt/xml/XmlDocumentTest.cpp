#include "resmgt/XmlDocument.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace Xo {
namespace {

std::vector<std::string> names(XmlElementIterator it) {
    std::vector<std::string> out;
    for (it.first(); !it.atEnd(); ++it) out.push_back(it.item()->getNodeName().str());
    return out;
}

// Hands out its text a few bytes per read, so every construct can straddle
// the parser's chunks.
class TrickleBuf : public std::streambuf {
public:
    TrickleBuf(std::string text, std::size_t step) : _text(std::move(text)), _step(step) {}

protected:
    int_type underflow() override {
        if (_pos >= _text.size()) return traits_type::eof();
        const std::size_t n = std::min(_step, _text.size() - _pos);
        char* p = _text.data() + _pos;
        setg(p, p, p + n);
        _pos += n;
        return traits_type::to_int_type(*p);
    }

private:
    std::string _text;
    std::size_t _step;
    std::size_t _pos = 0;
};

// Gives some bytes, then fails as a broken inflating stream would.
class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(std::string head) : _head(std::move(head)) {}

protected:
    int_type underflow() override {
        if (!_given) {
            _given = true;
            setg(_head.data(), _head.data(), _head.data() + _head.size());
            return traits_type::to_int_type(_head[0]);
        }
        throw std::runtime_error("inflate failed");
    }

private:
    std::string _head;
    bool _given = false;
};

const char* kScene =
    "<?xml version=\"1.0\"?>\n"
    "<scene name=\"demo\" units=\"m\">\n"
    "  <object id=\"1\">first &amp; <![CDATA[<raw>]]></object>\n"
    "  <group>\n"
    "    <object id=\"2\"/>\n"
    "    <light kind=\"spot\" label=\"a &lt; b\"/>\n"
    "  </group>\n"
    "  <object id=\"3\"><object id=\"4\"/></object>\n"
    "</scene>\n";

TEST(XmlDocumentTest, BuildsTreeWithAttributesDataAndNameLookups) {
    std::istringstream in(kScene);
    XmlDocument doc(in);

    UnownedObjPtr<XmlElement> root = doc.getRoot();
    ASSERT_FALSE(root.isNull());
    EXPECT_EQ(root->getNodeName(), "scene");
    EXPECT_EQ(root->getAttribute("name"), "demo");
    EXPECT_EQ(root->getAttribute("units"), "m");
    EXPECT_TRUE(root->getAttribute("missing").isEmpty());
    EXPECT_FALSE(root->hasAttribute("missing"));

    EXPECT_EQ(names(root->getChildren()), (std::vector<std::string>{"object", "group", "object"}));

    // Descendants in document order, nested ones included.
    XmlElementIterator objects = doc.getElementsByTagName("object");
    ASSERT_EQ(objects.getCardinality(), 4u);
    std::vector<std::string> ids;
    for (; !objects.atEnd(); ++objects) ids.push_back(objects.item()->getAttribute("id").str());
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4"}));

    // The document lookup includes the root; an element's excludes itself.
    EXPECT_EQ(doc.getElementsByTagName("scene").getCardinality(), 1u);
    EXPECT_EQ(root->getElementsByTagName("scene").getCardinality(), 0u);
    EXPECT_EQ(doc.getElementsByTagName("nothing").getCardinality(), 0u);

    XmlElementIterator first = root->getChildren();
    EXPECT_EQ(first.item()->getData(), "first & <raw>");
    XmlElementIterator light = doc.getElementsByTagName("light");
    EXPECT_EQ(light.item()->getAttribute("label"), "a < b");
    EXPECT_EQ(light.item()->getParent()->getNodeName(), "group");
}

TEST(XmlDocumentTest, ParsesAcrossChunkBoundaries) {
    // Larger than one parser chunk, fed a few bytes at a time as well.
    std::string text = "<patches nb=\"20000\">";
    for (int i = 0; i < 20000; ++i) text += "<patch r=\"" + std::to_string(i) + "\"/>";
    text += "</patches>";

    for (std::size_t step : {std::size_t(3), std::size_t(1) << 20}) {
        TrickleBuf buf(text, step);
        std::istream in(&buf);
        XmlDocument doc(in);
        XmlElementIterator patches = doc.getElementsByTagName("patch");
        ASSERT_EQ(patches.getCardinality(), 20000u) << "step " << step;
        patches.last();
        EXPECT_EQ(patches.item()->getAttribute("r"), "19999");
    }
}

TEST(XmlDocumentTest, DeepNestingNeitherOverflowsNorLeaks) {
    constexpr int kDepth = 200000;
    std::string text;
    text.reserve(kDepth * 7);
    for (int i = 0; i < kDepth; ++i) text += "<a>";
    text += "<b/>";
    for (int i = 0; i < kDepth; ++i) text += "</a>";

    std::istringstream in(text);
    auto doc = std::make_unique<XmlDocument>(in);
    EXPECT_EQ(doc->getElementsByTagName("a").getCardinality(), std::size_t(kDepth));
    EXPECT_EQ(doc->getElementsByTagName("b").getCardinality(), 1u);
    doc.reset();
}

// Malformed documents and failing streams: a clear error with the document
// line, never a partial success.
TEST(XmlDocumentTest, MalformedInputThrowsWithLine) {
    struct Case {
        const char* text;
        long line;
    };
    const Case cases[] = {
        {"", 1},                                    // no element
        {"<a>\n<b>\n</a>", 3},                      // mismatched tag
        {"<a>\n<b x=1/>\n</a>", 2},                 // unquoted attribute
        {"<a/>\n<b/>", 2},                          // second root
        {"<a>\n\n<b>text", 3},                      // unclosed at end of input
        {"<a x=\"1\" x=\"2\"/>", 1},                // duplicate attribute
        {"<a>&undefined;</a>", 1},                  // undeclared entity
        {"<a>\n<!-- -- --></a>", 2},                // bad comment
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        try {
            XmlDocument doc(in);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const XmlEx::ExXmlError& e) {
            EXPECT_EQ(e.getDocumentLine(), c.line) << c.text << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find("line"), std::string::npos);
        }
    }
}

TEST(XmlDocumentTest, StreamFailureIsAnErrorButItsNormalEndIsNot) {
    FailingBuf buf("<a><b/>");
    std::istream in(&buf);
    EXPECT_THROW(XmlDocument doc(in), XmlEx::ExXmlError);

    // A stream set to throw on failbit throws at its end too.
    std::istringstream throwing("<a><b/></a>");
    throwing.exceptions(std::ios::failbit);
    XmlDocument doc(throwing);
    EXPECT_EQ(doc.getElementsByTagName("b").getCardinality(), 1u);
}

TEST(XmlDocumentTest, EntityDeclarationsAreRefused) {
    const char* cases[] = {
        // Exponential expansion.
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;</r>",
        // A single harmless-looking one is refused too.
        "<!DOCTYPE r [<!ENTITY x \"y\">]><r/>",
        // External entities are never loaded.
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><r>&ext;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><r/>",
        // Entity references left undeclared behind an external DTD.
        "<!DOCTYPE r SYSTEM \"missing.dtd\"><r>&ext;</r>",
    };
    for (const char* text : cases) {
        std::istringstream in(text);
        EXPECT_THROW(XmlDocument doc(in), XmlEx::ExXmlError) << text;
    }

    // A DOCTYPE without entities is fine.
    std::istringstream plain("<!DOCTYPE r [<!ELEMENT r ANY>]><r v=\"1\"/>");
    XmlDocument doc(plain);
    EXPECT_EQ(doc.getRoot()->getAttribute("v"), "1");
}

// Records every notification and passes everything on, except that it keeps
// "rec" elements to itself, as a reader that stores bulk records directly.
class RecordingBuilder : public XmlDocumentBuilder {
public:
    std::vector<std::string> log;
    int inRecord = 0;

    void notifyBeginElement(const LiString& name) override {
        log.push_back("begin " + name.str());
        if (name == "rec") {
            ++inRecord;
            return;
        }
        XmlDocumentBuilder::notifyBeginElement(name);
    }
    void pushAttribute(const LiString& name, const LiString& value) override {
        log.push_back("attr " + name.str() + "=" + value.str());
        if (inRecord) return;
        XmlDocumentBuilder::pushAttribute(name, value);
    }
    void notifyEmptyElementEnd() override {
        log.push_back("empty-end");
        if (inRecord) {
            --inRecord;
            return;
        }
        XmlDocumentBuilder::notifyEmptyElementEnd();
    }
    void notifyClosingElement(const LiString& name) override {
        log.push_back("close " + name.str());
        if (name == "rec") throw std::logic_error("rec must be empty");
        XmlDocumentBuilder::notifyClosingElement(name);
    }
    void pushCharacterData(const char* chars, std::size_t length) override {
        log.push_back("data " + std::string(chars, length));
        XmlDocumentBuilder::pushCharacterData(chars, length);
    }
};

TEST(XmlDocumentBuilderTest, NotifiesInOrderAndSubclassMayKeepElements) {
    std::istringstream in("<r><rec a=\"1\" b=\"2\"/><v x=\"3\"></v><w/>t</r>");
    RecordingBuilder builder;
    XmlDocument doc(in, builder);

    const std::vector<std::string> expected = {
        "begin r",     "begin rec", "attr a=1", "attr b=2", "empty-end", "begin v",
        "attr x=3",    "close v",   "begin w",  "empty-end", "data t",   "close r"};
    EXPECT_EQ(builder.log, expected);

    // The kept element is not in the tree; the passed-on ones are.
    EXPECT_EQ(names(doc.getRoot()->getChildren()), (std::vector<std::string>{"v", "w"}));
    EXPECT_EQ(doc.getRoot()->getElementsByTagName("v").item()->getAttribute("x"), "3");
    EXPECT_EQ(doc.getRoot()->getData(), "t");
}

TEST(XmlDocumentBuilderTest, NotificationExceptionStopsParseAndKeepsItsType) {
    std::istringstream in("<r><rec a=\"1\"></rec><after/></r>");
    RecordingBuilder builder;
    EXPECT_THROW(XmlDocument doc(in, builder), std::logic_error);
    EXPECT_EQ(builder.log.back(), "close rec");  // nothing delivered afterwards

    // The builder can be used again after a failed parse.
    std::istringstream again("<r/>");
    builder.log.clear();
    builder.inRecord = 0;
    XmlDocument doc(again, builder);
    EXPECT_EQ(doc.getRoot()->getNodeName(), "r");
}

TEST(XmlDocumentBuilderTest, UnbalancedOverrideIsAnErrorNotACrash) {
    // Swallows the closing notification of an element it passed on.
    class Unbalanced : public XmlDocumentBuilder {
    public:
        void notifyClosingElement(const LiString& name) override {
            if (name != "x") XmlDocumentBuilder::notifyClosingElement(name);
        }
    } builder;
    std::istringstream in("<r><x></x></r>");
    EXPECT_THROW(XmlDocument doc(in, builder), XmlEx::ExXmlError);
}

// What the tree keeps is bounded: a few kilobytes of compressed text may
// inflate to millions of elements or one huge attribute. Elements a builder
// takes over for itself cost nothing.
TEST(XmlDocumentTest, TheTreeIsBoundedInElementsAndBytes) {
    auto parse = [](const std::string& text, XmlDocumentBuilder& builder) {
        std::istringstream in(text);
        XmlDocument document;
        builder.parse(in, document);
        return builder.getNbElementsKept();
    };
    std::string many = "<r>";
    for (int i = 0; i < 100; ++i) many += "<a/>";
    many += "</r>";
    {
        XmlDocumentBuilder builder;
        EXPECT_EQ(parse(many, builder), 101u);
        builder.setLimits(100, XmlDocumentBuilder::kDefaultMaxBytesKept);
        EXPECT_THROW(parse(many, builder), XmlEx::ExXmlError);
        builder.setLimits(101, XmlDocumentBuilder::kDefaultMaxBytesKept);
        EXPECT_EQ(parse(many, builder), 101u);  // the count starts again with every parse
    }
    for (const std::string& big : {"<r a=\"" + std::string(5000, 'x') + "\"/>", "<r>" + std::string(5000, 'x') + "</r>"}) {
        XmlDocumentBuilder builder;
        builder.setLimits(10, 4096);
        EXPECT_THROW(parse(big, builder), XmlEx::ExXmlError) << big.substr(0, 8);
    }
    class KeepsItsRecords : public XmlDocumentBuilder {
    public:
        void notifyBeginElement(const LiString& name) override {
            if (name == "a") ++_open; else XmlDocumentBuilder::notifyBeginElement(name);
        }
        void notifyEmptyElementEnd() override {
            if (_open > 0) --_open; else XmlDocumentBuilder::notifyEmptyElementEnd();
        }

    private:
        int _open = 0;
    } streaming;
    streaming.setLimits(1, 1024);
    EXPECT_EQ(parse(many, streaming), 1u);
}

} // namespace
} // namespace Xo
