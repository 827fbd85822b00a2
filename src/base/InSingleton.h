// Process-wide holder of one object of type T, with three states:
//   0 not initialised -> 1 alive (create) -> 2 destroyed (destroy).
// create() when alive throws ExAlreadyInitialized, when destroyed
// ExAlreadyDestroyed; destroy() when not initialised throws ExNotInitialized,
// when destroyed ExAlreadyDestroyed; instance() unless alive throws
// ExNotInitialized. Each exception carries the holder's type name, e.g.
// "Xo::InSingleton<Xo::TsWorkGroup>".
//
// A destroyed holder stays destroyed, so direct misuse (create after destroy)
// is caught. The package initialisation, which may run again for a later
// owner after a full termination, calls rearmAfterDestroy() once it has
// destroyed the object, taking the holder back to not initialised.
#pragma once

#include "base/ExBase.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>

namespace Xo {

template <class T>
class InSingleton {
public:
    enum State { NotInitialized = 0, Alive = 1, Destroyed = 2 };

    // Builds T from the arguments and makes the holder alive. The state is
    // tested before anything is built.
    template <class... Args>
    static T& create(Args&&... args) {
        std::lock_guard<std::mutex> guard(mutex());
        int state = _state.load();
        if (state == Alive) throw InSingletonEx::ExAlreadyInitialized("insingleton.imp", 62, typeName().c_str());
        if (state == Destroyed) throw InSingletonEx::ExAlreadyDestroyed("insingleton.imp", 67, typeName().c_str());
        T* object = new T(std::forward<Args>(args)...);
        _object.store(object);
        _state.store(Alive);
        return *object;
    }

    static void destroy() {
        std::unique_ptr<T> object;
        {
            std::lock_guard<std::mutex> guard(mutex());
            int state = _state.load();
            if (state == NotInitialized) throw InSingletonEx::ExNotInitialized("insingleton.imp", 86, typeName().c_str());
            if (state == Destroyed) throw InSingletonEx::ExAlreadyDestroyed("insingleton.imp", 91, typeName().c_str());
            _state.store(Destroyed);
            object.reset(_object.exchange(nullptr));
        }
        // Deleted outside the holder's mutex: the object's destructor may
        // wait for threads that are themselves about to call instance().
        object.reset();
    }

    static T& instance() {
        T* object = _object.load();
        if (_state.load() != Alive || !object)
            throw InSingletonEx::ExNotInitialized("insingleton.imp", 106, typeName().c_str());
        return *object;
    }

    // Destroyed -> not initialised, so that create() may run again. Does
    // nothing when not initialised; an alive holder throws
    // ExAlreadyInitialized (it must be destroyed first).
    static void rearmAfterDestroy() {
        std::lock_guard<std::mutex> guard(mutex());
        int state = _state.load();
        if (state == Alive) throw InSingletonEx::ExAlreadyInitialized("insingleton.imp", 62, typeName().c_str());
        _state.store(NotInitialized);
    }

    static State getState() { return static_cast<State>(_state.load()); }
    static bool isAlive() { return _state.load() == Alive; }

    static const std::string& typeName() {
        static const std::string name = "Xo::InSingleton<" + demangle(typeid(T).name()) + ">";
        return name;
    }

private:
    static std::string demangle(const char* mangled) {
        int status = 0;
        char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        std::string result = (status == 0 && text) ? text : mangled;
        std::free(text);
        return result;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }

    static inline std::atomic<int> _state{NotInitialized};
    static inline std::atomic<T*> _object{nullptr};
};

} // namespace Xo
