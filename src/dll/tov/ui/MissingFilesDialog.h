// Before the scene is converted for a solve: lists the bitmap and
// photometric files the host cannot find and the objects whose materials
// need map channels their meshes lack; the user continues, cancels or
// locates the files.
#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "dll/tov/SceneEnumerators.h"
#include "dll/tov/ui/BaseDialog.h"
#include "platform/host/BitArray.h"
#include "platform/host/ui/AuxFiles.h"

class INode;
class Mtl;

namespace Xo {

class MissingFilesDialog : public BaseDialog {
public:
    // Bit 0 the vertex-colour channel, bit k (1 to 99) UVW channel k.
    static constexpr int kChannels = 100;
    using MissingChannelMap = std::unordered_map<INode*, BitArray>;
    // The host's file enumeration flags.
    static constexpr int kEnumFlags = 2820;

    class QorFileNamesEnum : public NameEnumCallback {
    public:
        explicit QorFileNamesEnum(std::set<std::string>& names) : _names(names) {}
        void RecordName(const char* name) override;

    private:
        std::set<std::string>& _names;
    };

    class NodesMissingFilesEnum : public SceneEnumerator {
    public:
        explicit NodesMissingFilesEnum(QorFileNamesEnum& callback) : _callback(callback) {}
        std::uint32_t proc(INode* node) override;

    private:
        QorFileNamesEnum& _callback;
    };

    class QorMissingUVWEnum : public SceneEnumerator {
    public:
        explicit QorMissingUVWEnum(MissingChannelMap& map) : _map(map) {}
        std::uint32_t proc(INode* node) override;
        // The channels the material's slots need (cached per material).
        const BitArray& RequiredChannels(Mtl* material);

    private:
        MissingChannelMap& _map;
        std::unordered_map<Mtl*, BitArray> _cache;
    };

    explicit MissingFilesDialog(bool cancellable) : BaseDialog(111), _cancellable(cancellable) {}
    // Collects; true without a dialog when nothing is missing, else whether
    // the user chose Continue.
    bool Run() override;
    INT_PTR DlgProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    const std::set<std::string>& GetMissingFiles() const { return _missingFiles; }
    const MissingChannelMap& GetMissingChannels() const { return _missingChannels; }
    void CollectMissingFiles();
    void CollectMissingChannels();

private:
    void FillList();

    std::set<std::string> _missingFiles;
    MissingChannelMap _missingChannels;
    bool _cancellable;
};

} // namespace Xo
