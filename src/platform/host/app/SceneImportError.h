#pragma once
// The one error every scene, OBJ and referenced-file reader throws: the file
// it was reading, the line (0 when the error concerns the file as a whole)
// and a message. what() reads "file:line: message" (or "file: message").

#include <stdexcept>
#include <string>

class SceneImportError : public std::runtime_error {
public:
    SceneImportError(std::string file, int line, const std::string& message);

    const std::string& file() const { return _file; }
    int line() const { return _line; }
    const std::string& message() const { return _message; }

private:
    std::string _file;
    int _line;
    std::string _message;
};
