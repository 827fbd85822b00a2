// Numbers and spectra in the attribute and element text of the legacy
// engine document, read as a standard input stream reads them: leading
// blanks skipped, reading stops after the value, whatever follows it is
// left alone. Text that holds no value of the type is malformed data: the
// readers raise their document error for it rather than keep a zero.
#pragma once

#include <locale>
#include <sstream>

#include "primitives/CoSpectrum.h"
#include "resmgt/LiString.h"

namespace Xo {

// True and out set when the text starts with a value of type T.
template <typename T> bool rfParseNumber(const LiString& text, T& out) {
    std::istringstream in(text.str());
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    if (in.fail()) return false;
    out = value;
    return true;
}

// True and out set when the text starts with a spectrum in its text form.
inline bool rfParseSpectrum(const LiString& text, CoSpectrumT<float>& out) {
    std::istringstream in(text.str());
    in.imbue(std::locale::classic());
    CoSpectrumT<float> value;
    if (!value.read(in)) return false;
    out = value;
    return true;
}

} // namespace Xo
