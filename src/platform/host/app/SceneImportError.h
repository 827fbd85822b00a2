#pragma once
// The one error every scene, OBJ and referenced-file reader throws (see
// FileLineError).

#include "platform/host/app/FileLineError.h"

class SceneImportError : public FileLineError {
public:
    using FileLineError::FileLineError;
};
