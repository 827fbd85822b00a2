#include "platform/host/app/FileLineError.h"

namespace {

std::string format(const std::string& file, int line, const std::string& message)
{
    std::string s = file;
    if (line > 0)
        s += ":" + std::to_string(line);
    return s + ": " + message;
}

} // namespace

FileLineError::FileLineError(std::string file, int line, const std::string& message)
    : std::runtime_error(format(file, line, message)), _file(std::move(file)), _line(line), _message(message)
{
}
