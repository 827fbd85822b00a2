// Integer environment variable with a default. The value is read at each
// getValue(); unset, empty, non-numeric or out-of-range text gives the default.
#pragma once

#include <string>

namespace Xo {

class EnvIntVar {
public:
    EnvIntVar(const char* name, int defaultValue);

    int getValue() const;
    const std::string& getName() const { return _name; }
    int getDefault() const { return _default; }

private:
    std::string _name;
    int _default;
};

} // namespace Xo
