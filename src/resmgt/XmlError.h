// Failure of reading an XML document: malformed text, a refused construct
// (entity declarations) or a failing input stream.
#pragma once

#include <string>

#include "base/ExBase.h"

namespace Xo::XmlEx {

class ExXmlError : public ExBase {
public:
    // documentLine/Column: 1-based position in the document, 0 when unknown.
    ExXmlError(const char* file, int line, const std::string& message, long documentLine,
               long documentColumn);

    const std::string& getMessage() const { return _message; }
    long getDocumentLine() const { return _documentLine; }
    long getDocumentColumn() const { return _documentColumn; }

protected:
    const char* typeName() const noexcept override { return "Xo::XmlEx::ExXmlError"; }

private:
    std::string _message;
    long _documentLine;
    long _documentColumn;
};

} // namespace Xo::XmlEx
