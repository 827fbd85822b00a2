// A request that calls one function with one untyped argument.
#pragma once

#include "resmgt/MtRequest.h"

namespace Xo {

class MtGroupCommand : public MtRequestBase {
public:
    using Function = void (*)(void*);

    MtGroupCommand() noexcept = default;  // empty: execute does nothing
    MtGroupCommand(Function function, void* argument) noexcept : _function(function), _argument(argument) {}
    MtGroupCommand(const MtRequestTag& tag, Function function, void* argument) noexcept
        : MtRequestBase(tag), _function(function), _argument(argument) {}

    void execute() const {
        if (_function) _function(_argument);
    }
    bool isEmpty() const noexcept { return _function == nullptr; }
    Function getFunction() const noexcept { return _function; }
    void* getArgument() const noexcept { return _argument; }

private:
    Function _function = nullptr;
    void* _argument = nullptr;
};

} // namespace Xo
