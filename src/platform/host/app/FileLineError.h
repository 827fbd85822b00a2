#pragma once
// An error in an input file: the file, the line (0 when the error concerns
// the file as a whole) and a message. what() reads "file:line: message"
// (or "file: message"). The scene readers and the script reader throw
// their own kinds of it.

#include <stdexcept>
#include <string>

class FileLineError : public std::runtime_error {
public:
    FileLineError(std::string file, int line, const std::string& message);

    const std::string& file() const { return _file; }
    int line() const { return _line; }
    const std::string& message() const { return _message; }

private:
    std::string _file;
    int _line;
    std::string _message;
};
