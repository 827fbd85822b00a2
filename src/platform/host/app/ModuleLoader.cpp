/*
 * Loads a radiosity module from a shared library, checks that it is one, and connects it to the
 * host for as long as the returned object lives. Loading goes from entry points to class
 * descriptors to host interfaces and window, and creates the effect last, when what it may look up
 * is in place. A failed step returns null with the reason in error, and the destructor then has to
 * cope with a partly built object. Teardown stops the solver before it deletes the effect and
 * withdraws the interfaces.
 */
#include "platform/host/app/ModuleLoader.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/host/ClassDesc2.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/ViewportCore.h"
#include "platform/host/app/MaterialRegistry.h"

namespace {

// Records a missing name rather than failing at once, so one message can list them all, as
// "LibNumberClasses, LibVersion". The result may be null; test missing before calling it. F must
// match the symbol's real signature, which dlsym cannot check.
template <typename F> F entryPoint(void* handle, const char* name, std::string& missing)
{
    void* p = dlsym(handle, name);
    if (!p)
        missing += missing.empty() ? name : std::string(", ") + name;
    return reinterpret_cast<F>(p);
}

} // namespace

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path, std::string& error)
{
    std::unique_ptr<LoadedModule> m(new LoadedModule());
    m->_path = path;
    // The module's own engine stays local to it; every symbol is bound now,
    // so a module built against another host fails here, not mid-run.
    m->_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->_handle) {
        const char* why = dlerror();
        error = "cannot load the radiosity module " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    std::string missing;
    const auto numberClasses = entryPoint<int (*)()>(m->_handle, "LibNumberClasses", missing);
    const auto classDesc = entryPoint<ClassDesc* (*)(int)>(m->_handle, "LibClassDesc", missing);
    // Looked up only to prove that they exist; the pointers are dropped.
    entryPoint<const char* (*)()>(m->_handle, "LibDescription", missing);
    entryPoint<unsigned long (*)()>(m->_handle, "LibVersion", missing);
    if (!missing.empty()) {
        error = path + " is not a radiosity module: it lacks " + missing;
        return nullptr;
    }
    if (numberClasses() < 1) {
        error = path + " has no classes";
        return nullptr;
    }
    m->_classDesc = dynamic_cast<ClassDesc2*>(classDesc(0));
    if (!m->_classDesc || m->_classDesc->SuperClassID() != RADIOSITY_CLASS_ID) {
        error = path + ": its first class is not a radiosity effect";
        return nullptr;
    }
    // The module's material classes become scene-file material classes
    // under their class names.
    for (int i = 1; i < numberClasses(); ++i) {
        auto* material = dynamic_cast<ClassDesc2*>(classDesc(i));
        if (material && material->SuperClassID() == MATERIAL_CLASS_ID && material->ClassName())
            MaterialRegistry::Global().Register(material->ClassName(), MakeClassDescMaterialMaker(material));
    }
    CoreInterface& core = *GetCOREInterface();
    core.RegisterInterface(&m->_core);
    core.RegisterInterface(&m->_exposure);
    core.RegisterInterface(&m->_preferences);
    core.RegisterInterface(&m->_displayRegistry);
    WNDCLASSA mainClass;
    mainClass.lpfnWndProc = DefWindowProcA;
    mainClass.lpszClassName = "XoHostMainWindow";
    RegisterClassA(&mainClass);  // 0 when it exists already
    m->_mainWindow = CreateWindowExA(0, "XoHostMainWindow", "xo-host", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr);
    GetViewportCore()->SetMAXHWnd(m->_mainWindow);
    m->_effect = static_cast<RadiosityEffect*>(m->_classDesc->Create(false));
    if (!m->_effect) {
        error = path + ": the radiosity effect could not be created";
        return nullptr;
    }
    m->_core.SetRadiosity(m->_effect);
    return m;
}

LoadedModule::~LoadedModule()
{
    CoreInterface& core = *GetCOREInterface();
    if (_effect) {
        // The solver may still be using the effect, so it is stopped and waited for before the
        // delete; the core interface drops its pointer first.
        _effect->StopProcessing(true);
        _effect->WaitForProcessing(nullptr, WAIT_FOREVER_MS);
        _core.SetRadiosity(nullptr);
        delete _effect;
    }
    _exposure.SetExposureControl(nullptr);
    // A module opened later may have registered its own interface under this id; only this
    // object's is withdrawn.
    if (core.GetInterface(RADIOSITY_CORE_INTERFACE) == &_core)
        core.UnregisterInterface(RADIOSITY_CORE_INTERFACE);
    if (core.GetInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE) == &_exposure)
        core.UnregisterInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE);
    if (core.GetInterface(RADIOSITY_PREFERENCES_INTERFACE) == &_preferences)
        core.UnregisterInterface(RADIOSITY_PREFERENCES_INTERFACE);
    if (core.GetInterface(NODE_DISPLAY_REGISTRY_INTERFACE) == &_displayRegistry)
        core.UnregisterInterface(NODE_DISPLAY_REGISTRY_INTERFACE);
    if (_mainWindow) {
        if (GetViewportCore()->GetMAXHWnd() == _mainWindow)
            GetViewportCore()->SetMAXHWnd(nullptr);
        DestroyWindow(_mainWindow);
    }
    // The module stays mapped until the process ends: what it registered
    // with the shared host layer (window procedures, notification handlers
    // of its static objects) must not point into unloaded code.
}

// An explicit option wins, then a non-empty environment value, then the module file next to the
// program: for /opt/xo/host that is the folder /opt/xo.
std::string ChooseModulePath(const std::string& option, const char* environment, const std::string& programPath)
{
    if (!option.empty())
        return option;
    if (environment && *environment)
        return environment;
    std::filesystem::path folder = std::filesystem::path(programPath).parent_path();
    return (folder / "TavrinRadiosity.so").string();
}
