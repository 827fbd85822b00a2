#pragma once
// Host notifications: handlers registered per code are called, in the order
// they were registered, on the thread that broadcasts. A recorder keeps what
// was broadcast so that tests can read the order back.

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;
};

using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);

// Registering the same (proc, param, code) again does nothing; both answer
// whether the registry changed.
bool RegisterNotification(NOTIFYPROC proc, void* param, int code);
bool UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
// Calls every handler of the code on the calling thread. Handlers may
// register and unregister meanwhile; they see the list as it was.
void BroadcastNotification(int code, void* callParam = nullptr);

// Records every broadcast of the given codes while it lives. Safe to read
// from any thread.
class NotificationRecorder {
public:
    struct Entry {
        int code;
        void* callParam;
        std::thread::id thread;
    };

    explicit NotificationRecorder(std::vector<int> codes);
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<Entry> entries() const;
    std::vector<int> codes() const;
    void clear();

private:
    static void record(void* self, NotifyInfo* info);

    std::vector<int> _watched;
    mutable std::mutex _mutex;
    std::vector<Entry> _entries;
};
