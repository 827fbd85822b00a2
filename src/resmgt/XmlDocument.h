// XML documents: a tree of elements with attributes and character data, read
// from any input stream through a streaming builder. A subclass of the
// builder may take over some notifications (to store large records directly)
// and pass the others on, so those elements still reach the tree.
//
// The reader never loads a DTD or an external entity and refuses every
// entity declaration, so documents cannot expand entities at all.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "resmgt/Iterator.h"
#include "resmgt/LiString.h"
#include "resmgt/UnownedObjPtr.h"
#include "resmgt/XmlError.h"

namespace Xo {

class XmlElement;
using XmlElementIterator = Iterator<UnownedObjPtr<XmlElement>>;

class XmlNode {
public:
    explicit XmlNode(const LiString& name) : _name(name) {}
    virtual ~XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    const LiString& getNodeName() const { return _name; }

private:
    LiString _name;
};

class XmlElement : public XmlNode {
public:
    explicit XmlElement(const LiString& name, XmlElement* parent = nullptr)
        : XmlNode(name), _parent(parent) {}
    // Frees the subtree without recursion, so deep documents cannot exhaust
    // the stack.
    ~XmlElement() override;

    // Iterators start at the first element; they stay valid while the
    // document lives.
    XmlElementIterator getChildren() const;
    // Descendants of that name in document order (the element itself not
    // included).
    XmlElementIterator getElementsByTagName(const LiString& name) const;

    // The attribute's value, empty when the attribute is absent.
    LiString getAttribute(const LiString& name) const;
    bool hasAttribute(const LiString& name) const;
    const std::vector<std::pair<LiString, LiString>>& getAttributes() const { return _attributes; }

    // The character data directly inside the element, pieces joined in order.
    const LiString& getData() const { return _data; }

    UnownedObjPtr<XmlElement> getParent() const { return _parent; }
    std::size_t getNbChildren() const { return _children.size(); }

    // Building.
    XmlElement* appendChild(const LiString& name);
    // Replaces the value of an attribute already there.
    void setAttribute(const LiString& name, const LiString& value);
    void appendData(const char* chars, std::size_t length);

private:
    friend class XmlDocument;
    void collectByName(const LiString& name, std::vector<XmlElement*>& out) const;

    XmlElement* _parent;
    std::vector<std::unique_ptr<XmlElement>> _children;
    std::vector<std::pair<LiString, LiString>> _attributes;
    LiString _data;
};

class XmlDocumentBuilder;

class XmlDocument {
public:
    XmlDocument() = default;
    // Parses the whole stream with a plain builder.
    explicit XmlDocument(std::istream& in);
    // Parses the whole stream, the builder receiving every notification.
    XmlDocument(std::istream& in, XmlDocumentBuilder& builder);

    XmlDocument(XmlDocument&&) noexcept = default;
    XmlDocument& operator=(XmlDocument&&) noexcept = default;

    // Null when the document has no root (nothing parsed, or a builder kept
    // the root element to itself).
    UnownedObjPtr<XmlElement> getRoot() const { return _root.get(); }
    // Elements of that name anywhere in the document, root included, in
    // document order.
    XmlElementIterator getElementsByTagName(const LiString& name) const;

    // Building: the root can be set once.
    XmlElement* createRoot(const LiString& name);

private:
    std::unique_ptr<XmlElement> _root;
};

// Streaming builder. The parser calls, in document order:
//   notifyBeginElement(name), then pushAttribute(name, value) per attribute,
//   then for an empty-element tag <a/> notifyEmptyElementEnd(), otherwise the
//   content (pushCharacterData, child elements) and notifyClosingElement(name).
// The base implementations build the document tree; an override that wants
// the tree to hold the element calls them.
class XmlDocumentBuilder {
public:
    XmlDocumentBuilder() = default;
    virtual ~XmlDocumentBuilder() = default;
    XmlDocumentBuilder(const XmlDocumentBuilder&) = delete;
    XmlDocumentBuilder& operator=(const XmlDocumentBuilder&) = delete;

    // Parses the whole stream in chunks into the document. Malformed text,
    // an entity declaration or a failing stream throw XmlEx::ExXmlError; an
    // exception thrown by a notification stops the parse and is rethrown as is.
    void parse(std::istream& in, XmlDocument& document);

    virtual void notifyBeginElement(const LiString& name);
    virtual void pushAttribute(const LiString& name, const LiString& value);
    virtual void notifyEmptyElementEnd();
    virtual void notifyClosingElement(const LiString& name);
    virtual void pushCharacterData(const char* chars, std::size_t length);

    // Position of the notification being delivered (1-based; 0 outside a parse).
    long getCurrentLine() const;
    long getCurrentColumn() const;

    // Bounds of what the tree keeps (elements a subclass takes over are not
    // counted): the number of elements, and the bytes of names, attributes,
    // character data and per-element bookkeeping. A document beyond either
    // throws XmlEx::ExXmlError.
    static constexpr std::size_t kDefaultMaxElements = std::size_t(1) << 20;
    static constexpr std::size_t kDefaultMaxBytesKept = std::size_t(128) << 20;
    void setLimits(std::size_t maxElements, std::size_t maxBytesKept) {
        _maxElements = maxElements;
        _maxBytesKept = maxBytesKept;
    }
    std::size_t getNbElementsKept() const { return _nbElementsKept; }
    std::size_t getNbBytesKept() const { return _nbBytesKept; }

private:
    struct Parse;
    [[noreturn]] void fail(const char* what) const;
    void keep(std::size_t elements, std::size_t bytes);

    std::size_t _maxElements = kDefaultMaxElements;
    std::size_t _maxBytesKept = kDefaultMaxBytesKept;
    std::size_t _nbElementsKept = 0;
    std::size_t _nbBytesKept = 0;
    XmlDocument* _document = nullptr;
    std::vector<XmlElement*> _open;
    Parse* _parse = nullptr;
};

} // namespace Xo
