#pragma once
// Loads the radiosity module as the host does: opens the shared object,
// checks its entry points and its first class, registers the core
// interfaces the module looks up (the radiosity core, the exposure-control
// manager, the radiosity preferences, the node-display registry), makes a
// main window on the loading thread for redraws posted from other threads,
// creates the effect and makes it the scene's radiosity. Destroying the loader deletes the effect and withdraws
// the interfaces; the module itself stays loaded until the process ends.

#include <memory>
#include <string>

#include "platform/host/NodeDisplay.h"
#include "platform/host/RadiosityCore.h"
#include "platform/win/WindowMessages.h"

class ClassDesc2;
class RadiosityEffect;

class LoadedModule {
public:
    // Null with error set when the file cannot be opened, lacks an entry
    // point, or its class 0 is not a radiosity effect.
    static std::unique_ptr<LoadedModule> Open(const std::string& path, std::string& error);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& path() const { return _path; }
    ClassDesc2* classDesc() const { return _classDesc; }
    RadiosityEffect* effect() const { return _effect; }
    ExposureControlManager& exposure() { return _exposure; }
    RadiosityPreferences& preferences() { return _preferences; }
    NodeDisplayRegistry& displayRegistry() { return _displayRegistry; }

private:
    LoadedModule() = default;

    std::string _path;
    void* _handle = nullptr;
    ClassDesc2* _classDesc = nullptr;
    RadiosityEffect* _effect = nullptr;
    RadiosityCore _core;
    ExposureControlManager _exposure;
    RadiosityPreferences _preferences;
    NodeDisplayRegistry _displayRegistry;
    HWND _mainWindow = nullptr;
};

// The module xo-host loads: the --module option when given, else
// XO_HOST_MODULE_PATH when set, else TavrinRadiosity.so next to the program.
std::string ChooseModulePath(const std::string& option, const char* environment, const std::string& programPath);
