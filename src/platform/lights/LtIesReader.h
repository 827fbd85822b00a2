// The web reader: photometric files in the IES LM-63 text format (1986,
// 1991, 1995, 2002 and 2019 editions), photometric types C, B and A. Type B
// and A files are resampled into the type C web the rest of the system uses.
#pragma once

#include <string>
#include <string_view>

#include "platform/lights/LtPhotometricData.h"
#include "platform/lights/LtWeb.h"

namespace Xo {

class LtIesReader final : public LtWebDetail::LtRefCounted<LtWebReader> {
public:
    LtIesReader() = default;

    LtCastable* cast(const LtInterfaceId& id) override;
    LtCastable* read(const char* fileName, const char* searchDirectories, bool& found) override;

    // The file `fileName` names when it exists as given, else the first
    // search directory's file of its base name; empty when none exists.
    static std::string findFile(const char* fileName, const char* searchDirectories);

    // Parses the text of a photometric file. `fileName` names the file in
    // messages and in the data. Throws LtWebReadEx.
    static LtPhotometricDataImp* parse(std::string_view text, const std::string& fileName,
                                       const std::string& filePath);

    // Files above this size are refused rather than read.
    static constexpr std::size_t kMaxFileSize = 16u << 20;

private:
    ~LtIesReader() override = default;
};

} // namespace Xo
