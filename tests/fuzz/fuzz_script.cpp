// libFuzzer entry point of the xo-host script reader: each input is read as
// a script from memory. Bad lines must come back as errors with their file
// and line; anything else (a crash, an exception, a hang, runaway memory) is
// a finding. Seeds: the scripts under examples/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/app/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Script script = ParseScript(text, "fuzz.script");
    for (const ScriptError& e : script.errors)
        if (e.file() != "fuzz.script" || e.line() < 1)
            std::abort();
    // Every value read can be written back.
    for (const ScriptCommand& c : script.commands)
        for (const ScriptArg& a : c.args)
            (void)a.value.toString();
    return 0;
}
