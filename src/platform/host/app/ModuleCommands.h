#pragma once
// The script commands that reach the radiosity effect:
//
//     set Block.param V     a parameter of one of the effect's blocks, by
//                           the block's and the parameter's internal names
//     call iface.fn args    a function of a published interface by name:
//                           the module's core interfaces (radiosityMeshOps,
//                           tov_exports) and the effect's mixins (tovOps,
//                           tovRadiosityMesh); arguments in order or by
//                           keyword (GatherSteps:3), nodes by name
//                           (undefined: none), points as [x y z]
//     wait [ms]             until processing ends, printing the progress
//                           texts and a bar whenever they change; after ms
//                           the processing is stopped and the line fails
//     stats                 the effect's statistics
//
// Before each command the effect takes what the imported scene gives it:
// the scene's exposure control and its "radiosity" block values.

#include <atomic>
#include <iosfwd>
#include <string>

#include "platform/host/Notifications.h"
#include "platform/host/app/Script.h"

class FPInterface;
class HostProgram;
class IParamBlock2;
struct FPParamDef;
struct FPValue;
class LoadedModule;
struct ImportedScene;
struct ParamDef;

class ModuleCommands : public ScriptDispatcher {
public:
    ModuleCommands(LoadedModule& module, const HostProgram& program, std::ostream& out);
    ~ModuleCommands() override;

    // Null when the effect has no block of that internal name.
    IParamBlock2* findBlock(const std::string& name) const;

    // The last notification among 88 (preparing), 89 (preparation failed
    // or stopped) and 91 (solved) heard since the last Start; 0 for none.
    int lastOutcome() const { return _outcome.load(); }

protected:
    void onSet(const ScriptCommand& c) override;
    void onCall(const ScriptCommand& c) override;
    void onWait(const ScriptCommand& c) override;
    void onStats(const ScriptCommand& c) override;
    void onSave(const ScriptCommand& c) override;
    void onOpen(const ScriptCommand& c) override;

private:
    static void onOutcome(void* param, NotifyInfo* info);
    void syncScene(const ScriptCommand& c);
    // Null when no interface has that name; known lists those there are.
    FPInterface* findInterface(const std::string& name, std::string& known) const;
    FPValue toValue(const FPParamDef& def, const ScriptValue* v, float& outSlot, const ScriptCommand& c) const;
    void setParam(IParamBlock2& block, const ParamDef& def, const ScriptValue& value, const std::string& file,
                  int line);

    LoadedModule& _module;
    const HostProgram& _program;
    std::ostream& _out;
    const ImportedScene* _syncedScene = nullptr;
    // Set on the solver thread too (91).
    std::atomic<int> _outcome{0};
};
