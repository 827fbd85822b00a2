#pragma once
// Core (static) interfaces published by a plug-in: each is its own
// descriptor and is registered with the host core, where any plug-in finds
// it by id. Script errors of published functions are the host's string
// exception with a code.

#include <stdexcept>
#include <string>

#include "platform/host/FPMixinInterface.h"

// Descriptor flags.
inline constexpr int FP_MIXIN = 2;
inline constexpr int FP_CORE = 4;
inline constexpr int FP_STATIC = 8;

class FPStaticInterface : public FPInterfaceDesc, public BaseInterface {
public:
    FPStaticInterface(Interface_ID id, std::string name) : FPInterfaceDesc(id, std::move(name)) {}
    Interface_ID GetID() const override { return FPInterfaceDesc::GetID(); }
};

class QORException : public std::runtime_error {
public:
    explicit QORException(const std::string& message, int code = 0) : std::runtime_error(message), _code(code) {}
    int code() const { return _code; }

private:
    int _code;
};
