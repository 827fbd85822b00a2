/*
 * Turns an XML stream into a tree of elements that the document owns, and answers queries on that
 * tree. The parse loop feeds expat in chunks; expat's callbacks go through Parse to the builder's
 * notify and push methods, which grow the tree at the innermost open element. The builder's _open
 * list holds the path from the root to that element, and its counters limit how much a document
 * may keep. Failures inside callbacks are stored and rethrown outside expat. Queries collect raw
 * element pointers into a fixed list, so the document must outlive the iterators over it.
 */
#include "resmgt/XmlDocument.h"

#include <expat.h>

#include <exception>
#include <istream>
#include <memory>
#include <string>

namespace Xo {

namespace XmlEx {

namespace {
std::string describe(const std::string& message, long line, long column) {
    if (line <= 0) return "XML error: " + message;
    return "XML error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": " + message;
}
} // namespace

ExXmlError::ExXmlError(const char* file, int line, const std::string& message, long documentLine,
                       long documentColumn)
    : ExBase(file, line), _message(message), _documentLine(documentLine),
      _documentColumn(documentColumn) {
    // The reason carries the position as text, while the members keep the bare message and the
    // numbers apart.
    setReason(describe(message, documentLine, documentColumn));
}

} // namespace XmlEx

namespace {

// Iterates over a fixed list of elements; clones share the list.
class XmlElementListImp : public IteratorImp<UnownedObjPtr<XmlElement>> {
public:
    using List = std::vector<XmlElement*>;

    explicit XmlElementListImp(std::shared_ptr<const List> list, std::size_t pos = 0)
        : _list(std::move(list)), _pos(pos) {}

    UnownedObjPtr<XmlElement> item() override {
        // At the end position, and so for an empty list, there is no element and the check fails.
        XO_ASSERT(_pos < _list->size());
        return (*_list)[_pos];
    }
    void first() override { _pos = 0; }
    // For an empty list 0 is also the end position, so atEnd holds at once and _list->size() - 1
    // cannot wrap around.
    void last() override { _pos = _list->empty() ? 0 : _list->size() - 1; }
    void end() override { _pos = _list->size(); }
    bool atEnd() const override { return _pos >= _list->size(); }
    bool atBegin() const override { return _pos == 0; }
    // The end position sits between the last and the first element, so
    // loops run either way until atEnd.
    void next() override { _pos = atEnd() ? 0 : _pos + 1; }
    void previous() override {
        // Mirrors next() over the same ring. With three elements the positions are 0 to 3: going
        // back from 0 gives 3, the end, and going back again gives 2, the last element.
        if (_pos == 0)
            _pos = _list->size();
        else
            --_pos;
    }
    std::size_t getCardinality() const override { return _list->size(); }
    IteratorImp<UnownedObjPtr<XmlElement>>* clone() const override {
        // The clone starts at the same position but moves on its own. The list is const, so
        // sharing it needs no copy.
        return new XmlElementListImp(_list, _pos);
    }

private:
    std::shared_ptr<const List> _list;
    std::size_t _pos;
};

// The list is a snapshot: elements appended to the tree later do not show up in the iterator. It
// keeps only the pointer list alive, not the elements.
XmlElementIterator makeIterator(std::vector<XmlElement*>&& elements) {
    auto list = std::make_shared<const std::vector<XmlElement*>>(std::move(elements));
    return XmlElementIterator(new XmlElementListImp(std::move(list)));
}

} // namespace

// ----------------------------------------------------------------------------
// XmlElement

XmlElement::~XmlElement() {
    // Flattens the subtree so that deep nesting does not become deep recursion. Each element hands
    // its children to pending before it is destroyed, so its own destructor finds an empty list
    // and returns at once. Stack use stays constant however deep the document is.
    std::vector<std::unique_ptr<XmlElement>> pending = std::move(_children);
    while (!pending.empty()) {
        std::unique_ptr<XmlElement> e = std::move(pending.back());
        pending.pop_back();
        for (auto& child : e->_children) pending.push_back(std::move(child));
        e->_children.clear();
    }
}

XmlElementIterator XmlElement::getChildren() const {
    std::vector<XmlElement*> list;
    list.reserve(_children.size());
    for (const auto& child : _children) list.push_back(child.get());
    return makeIterator(std::move(list));
}

void XmlElement::collectByName(const LiString& name, std::vector<XmlElement*>& out) const {
    // Pre-order walk with an explicit stack of (element, next child index).
    std::vector<std::pair<const XmlElement*, std::size_t>> stack;
    // The walk starts at this element's children, so the element itself is never tested or
    // reported; a caller that wants it must add it.
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        auto& [element, next] = stack.back();
        if (next == element->_children.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the child is pushed. The emplace_back below may reallocate
        // the stack and leave the references element and next dangling, so neither may be used
        // after it. For children a(b) and c the order visited is a, b, c, which is document order.
        XmlElement* child = element->_children[next++].get();
        if (child->getNodeName() == name) out.push_back(child);
        stack.emplace_back(child, 0);
    }
}

XmlElementIterator XmlElement::getElementsByTagName(const LiString& name) const {
    std::vector<XmlElement*> list;
    collectByName(name, list);
    return makeIterator(std::move(list));
}

LiString XmlElement::getAttribute(const LiString& name) const {
    for (const auto& [key, value] : _attributes)
        if (key == name) return value;
    // A missing attribute and one with an empty value look the same here; hasAttribute tells them
    // apart.
    return LiString();
}

bool XmlElement::hasAttribute(const LiString& name) const {
    for (const auto& attribute : _attributes)
        if (attribute.first == name) return true;
    return false;
}

XmlElement* XmlElement::appendChild(const LiString& name) {
    // Each child is held by its own unique_ptr, so the returned pointer stays valid when _children
    // grows and reallocates. The builder relies on this for the pointers in _open.
    _children.push_back(std::make_unique<XmlElement>(name, this));
    return _children.back().get();
}

void XmlElement::setAttribute(const LiString& name, const LiString& value) {
    // Names stay unique: setting an existing name replaces its value and keeps its place in the
    // order.
    for (auto& attribute : _attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    _attributes.emplace_back(name, value);
}

void XmlElement::appendData(const char* chars, std::size_t length) {
    // Expat may deliver one run of text in several pieces, so data is appended, not replaced. Text
    // around child elements is joined too: the content x<b/>y gives the outer element "xy".
    _data += LiString(chars, length);
}

// ----------------------------------------------------------------------------
// XmlDocument

XmlDocument::XmlDocument(std::istream& in) {
    XmlDocumentBuilder builder;
    builder.parse(in, *this);
}

XmlDocument::XmlDocument(std::istream& in, XmlDocumentBuilder& builder) { builder.parse(in, *this); }

XmlElementIterator XmlDocument::getElementsByTagName(const LiString& name) const {
    std::vector<XmlElement*> list;
    if (_root) {
        // collectByName covers only descendants, so the root is tested here, and first, to keep
        // document order.
        if (_root->getNodeName() == name) list.push_back(_root.get());
        _root->collectByName(name, list);
    }
    return makeIterator(std::move(list));
}

XmlElement* XmlDocument::createRoot(const LiString& name) {
    XO_ASSERT(!_root);
    _root = std::make_unique<XmlElement>(name);
    return _root.get();
}

// ----------------------------------------------------------------------------
// XmlDocumentBuilder

struct XmlDocumentBuilder::Parse {
    struct FreeParser {
        void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
    };

    XmlDocumentBuilder& builder;
    std::unique_ptr<XML_ParserStruct, FreeParser> parser;
    // First failure raised inside a callback; the parse stops and it is
    // rethrown once expat has returned (exceptions never cross expat).
    std::exception_ptr failure;

    // The null encoding leaves the choice to the document itself. Creation can fail and leave
    // parser null, which parse() checks before using it.
    explicit Parse(XmlDocumentBuilder& b) : builder(b), parser(XML_ParserCreate(nullptr)) {}

    long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser.get())); }
    // Expat counts columns from 0 and lines from 1; adding 1 makes both start at 1.
    long column() const { return static_cast<long>(XML_GetCurrentColumnNumber(parser.get())) + 1; }

    template <class F> static void guarded(void* userData, F&& f) {
        Parse& self = *static_cast<Parse*>(userData);
        // Keeping the first failure matters: a later event would otherwise run on a half-updated
        // builder and could replace the real cause.
        if (self.failure) return;  // expat may deliver a few events after a stop
        try {
            f(self);
        } catch (...) {
            self.failure = std::current_exception();
            XML_StopParser(self.parser.get(), XML_FALSE);
        }
    }

    // Stores the exception instead of throwing it, because the callers are expat callbacks that do
    // not go through guarded. The position is taken now, while expat still stands at the offending
    // event.
    void refuse(const char* message) {
        failure = std::make_exception_ptr(
            XmlEx::ExXmlError(sourceBaseName(__FILE__), __LINE__, message, line(), column()));
        XML_StopParser(parser.get(), XML_FALSE);
    }

    static void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
        guarded(ud, [&](Parse& self) {
            self.builder.notifyBeginElement(LiString(name));
            // The array alternates names and values and ends with a null name, hence the step of
            // 2. The element is announced first because pushAttribute writes to the innermost open
            // element.
            for (const XML_Char** a = atts; a && a[0]; a += 2)
                self.builder.pushAttribute(LiString(a[0]), LiString(a[1]));
        });
    }

    static void XMLCALL onEnd(void* ud, const XML_Char* name) {
        guarded(ud, [&](Parse& self) {
            // The end of an empty-element tag is reported on the same event
            // as its start, so it spans no bytes of its own.
            if (XML_GetCurrentByteCount(self.parser.get()) == 0)
                self.builder.notifyEmptyElementEnd();
            else
                self.builder.notifyClosingElement(LiString(name));
        });
    }

    static void XMLCALL onData(void* ud, const XML_Char* s, int len) {
        guarded(ud, [&](Parse& self) {
            if (len > 0) self.builder.pushCharacterData(s, static_cast<std::size_t>(len));
        });
    }

    static void XMLCALL onEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
        Parse& self = *static_cast<Parse*>(ud);
        // Refusing the declaration itself stops the parse before any reference could be expanded.
        // The predefined entities such as &amp; need no declaration and still work.
        if (!self.failure) self.refuse("entity declarations are not allowed");
    }

    static void XMLCALL onSkippedEntity(void* ud, const XML_Char*, int) {
        Parse& self = *static_cast<Parse*>(ud);
        if (!self.failure) self.refuse("reference to an undeclared entity");
    }

    static int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*,
                                        const XML_Char*, const XML_Char*) {
        return XML_STATUS_ERROR;  // never load external entities
    }
};

void XmlDocumentBuilder::fail(const char* what) const {
    throw XmlEx::ExXmlError(sourceBaseName(__FILE__), __LINE__, what, getCurrentLine(),
                            getCurrentColumn());
}

void XmlDocumentBuilder::keep(std::size_t elements, std::size_t bytes) {
    // Subtracting from the limit avoids the overflow that adding to the counter could cause; it
    // holds because a counter never passes its limit. With a limit of 100 and 90 kept, 10 more
    // pass and 11 fail. Nothing is counted when the check fails.
    if (elements > _maxElements - _nbElementsKept || bytes > _maxBytesKept - _nbBytesKept)
        fail("the document is larger than a document may be");
    _nbElementsKept += elements;
    _nbBytesKept += bytes;
}

// Outside a parse the line is 0, which makes the error text leave the position out.
long XmlDocumentBuilder::getCurrentLine() const { return _parse ? _parse->line() : 0; }
long XmlDocumentBuilder::getCurrentColumn() const { return _parse ? _parse->column() : 0; }

void XmlDocumentBuilder::parse(std::istream& in, XmlDocument& document) {
    XO_ASSERT(_parse == nullptr);  // one parse at a time
    Parse parse(*this);
    if (!parse.parser) throw std::bad_alloc();

    // Ties the builder to this document for the length of the call and resets it on every way out,
    // exceptions included. It is declared after parse, so it is destroyed first and _parse is
    // cleared before the parser is freed. The counters restart with each parse, so the limits
    // apply per document.
    struct Session {
        XmlDocumentBuilder& b;
        Session(XmlDocumentBuilder& builder, XmlDocument& doc, Parse& p) : b(builder) {
            b._document = &doc;
            b._open.clear();
            b._nbElementsKept = b._nbBytesKept = 0;
            b._parse = &p;
        }
        ~Session() {
            b._document = nullptr;
            b._open.clear();
            b._parse = nullptr;
        }
    } session(*this, document, parse);

    XML_Parser p = parse.parser.get();
    XML_SetUserData(p, &parse);
    XML_SetElementHandler(p, &Parse::onStart, &Parse::onEnd);
    XML_SetCharacterDataHandler(p, &Parse::onData);
    XML_SetEntityDeclHandler(p, &Parse::onEntityDecl);
    XML_SetSkippedEntityHandler(p, &Parse::onSkippedEntity);
    XML_SetExternalEntityRefHandler(p, &Parse::onExternalEntity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    constexpr int kChunk = 64 * 1024;
    bool final = false;
    while (!final) {
        void* buffer = XML_GetBuffer(p, kChunk);
        if (!buffer) throw std::bad_alloc();
        try {
            in.read(static_cast<char*>(buffer), kChunk);
        } catch (const std::ios_base::failure&) {
            // A stream that throws on failbit also throws at its normal end;
            // the state test below tells the two apart.
        }
        const std::streamsize n = in.gcount();
        if (in.bad() || (in.fail() && !in.eof()))
            throw XmlEx::ExXmlError(sourceBaseName(__FILE__), __LINE__,
                                    "the input stream failed", parse.line(), parse.column());
        // The end shows only when a read comes up short. An input of exactly 65536 bytes fills the
        // first chunk without eof; the second read then gives 0 bytes, and that empty final call
        // lets expat detect a truncated document.
        final = in.eof();
        if (XML_ParseBuffer(p, static_cast<int>(n), final ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            // A stored failure comes before expat's own error, which after a stop would only say
            // that parsing was aborted.
            if (parse.failure) std::rethrow_exception(parse.failure);
            throw XmlEx::ExXmlError(sourceBaseName(__FILE__), __LINE__,
                                    XML_ErrorString(XML_GetErrorCode(p)), parse.line(),
                                    parse.column());
        }
        // Checked on success as well, so a failure stored during this chunk cannot be lost.
        if (parse.failure) std::rethrow_exception(parse.failure);
    }
    // Expat has matched the tags by now, so an element still open means that a begin reached the
    // tree without its end.
    if (!_open.empty()) fail("element notifications do not balance");
}

void XmlDocumentBuilder::notifyBeginElement(const LiString& name) {
    if (!_document) fail("element outside a parse");
    // The element itself, its name and its slot in the parent's list.
    keep(1, sizeof(XmlElement) + sizeof(std::unique_ptr<XmlElement>) + name.getLength());
    XmlElement* element;
    if (_open.empty()) {
        // No open element but an existing root means the root was already closed. The limits were
        // charged above, before anything is created, so a refused element never enters the tree.
        if (_document->getRoot()) fail("more than one root element");
        element = _document->createRoot(name);
    } else {
        element = _open.back()->appendChild(name);
    }
    _open.push_back(element);
}

void XmlDocumentBuilder::pushAttribute(const LiString& name, const LiString& value) {
    if (_open.empty()) fail("attribute outside an element");
    keep(0, sizeof(std::pair<LiString, LiString>) + name.getLength() + value.getLength());
    _open.back()->setAttribute(name, value);
}

void XmlDocumentBuilder::notifyEmptyElementEnd() {
    if (_open.empty()) fail("element end without a begin");
    _open.pop_back();
}

void XmlDocumentBuilder::notifyClosingElement(const LiString& name) {
    // The empty test comes first because back() on an empty list is undefined.
    if (_open.empty() || _open.back()->getNodeName() != name)
        fail("closing element does not match the open element");
    _open.pop_back();
}

void XmlDocumentBuilder::pushCharacterData(const char* chars, std::size_t length) {
    // Text outside any element the tree holds (e.g. inside an element a
    // subclass kept to itself at top level) has nowhere to go.
    if (_open.empty()) return;
    // Charged before appending, so refused text is never stored.
    keep(0, length);
    _open.back()->appendData(chars, length);
}

} // namespace Xo
