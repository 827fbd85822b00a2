#include "platform/host/Notifications.h"

#include <algorithm>

namespace {

struct Handler {
    NOTIFYPROC proc;
    void* param;
    int code;
    bool operator==(const Handler&) const = default;
};

struct Registry {
    std::mutex mutex;
    std::vector<Handler> handlers;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

bool RegisterNotification(NOTIFYPROC proc, void* param, int code) {
    if (!proc) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    const Handler h{proc, param, code};
    if (std::find(r.handlers.begin(), r.handlers.end(), h) != r.handlers.end()) return false;
    r.handlers.push_back(h);
    return true;
}

bool UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    const auto it = std::find(r.handlers.begin(), r.handlers.end(), Handler{proc, param, code});
    if (it == r.handlers.end()) return false;
    r.handlers.erase(it);
    return true;
}

void BroadcastNotification(int code, void* callParam) {
    std::vector<Handler> handlers;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        for (const Handler& h : r.handlers)
            if (h.code == code) handlers.push_back(h);
    }
    NotifyInfo info{code, callParam};
    for (const Handler& h : handlers) h.proc(h.param, &info);
}

NotificationRecorder::NotificationRecorder(std::vector<int> codes) : _watched(std::move(codes)) {
    for (int code : _watched) RegisterNotification(&NotificationRecorder::record, this, code);
}

NotificationRecorder::~NotificationRecorder() {
    for (int code : _watched) UnRegisterNotification(&NotificationRecorder::record, this, code);
}

void NotificationRecorder::record(void* self, NotifyInfo* info) {
    auto* recorder = static_cast<NotificationRecorder*>(self);
    std::lock_guard<std::mutex> guard(recorder->_mutex);
    recorder->_entries.push_back({info->intcode, info->callParam, std::this_thread::get_id()});
}

std::vector<NotificationRecorder::Entry> NotificationRecorder::entries() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _entries;
}

std::vector<int> NotificationRecorder::codes() const {
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<int> out;
    for (const Entry& e : _entries) out.push_back(e.code);
    return out;
}

void NotificationRecorder::clear() {
    std::lock_guard<std::mutex> guard(_mutex);
    _entries.clear();
}
