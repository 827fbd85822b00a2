#include "resmgt/MtRequest.h"

#include "base/ExBase.h"

namespace Xo {

MtRequestTag MtRequestMgr::acquireTag() {
    std::lock_guard<std::mutex> guard(_mutex);
    const std::uint64_t id = ++_lastId;
    _counts.emplace(id, 0);
    return MtRequestTag(id);
}

void MtRequestMgr::incRequestCount(const MtRequestTag& tag) {
    std::lock_guard<std::mutex> guard(_mutex);
    auto it = _counts.find(tag.getId());
    XO_ASSERT_AT("mtrequest", 22, it != _counts.end() && "tag is held");
    ++it->second;
}

void MtRequestMgr::decRequestCount(const MtRequestTag& tag) {
    bool zero = false;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        auto it = _counts.find(tag.getId());
        XO_ASSERT_AT("mtrequest", 31, it != _counts.end() && "tag is held");
        XO_ASSERT_AT("mtrequest", 32, it->second > 0);
        zero = --it->second == 0;
    }
    if (zero) _zero.notify_all();
}

void MtRequestMgr::waitRequestCountZero(const MtRequestTag& tag) {
    std::unique_lock<std::mutex> guard(_mutex);
    _zero.wait(guard, [&] {
        auto it = _counts.find(tag.getId());
        return it == _counts.end() || it->second == 0;
    });
}

long MtRequestMgr::getRequestCount(const MtRequestTag& tag) const {
    std::lock_guard<std::mutex> guard(_mutex);
    auto it = _counts.find(tag.getId());
    return it == _counts.end() ? 0 : it->second;
}

void MtRequestMgr::releaseTag(const MtRequestTag& tag) {
    std::lock_guard<std::mutex> guard(_mutex);
    auto it = _counts.find(tag.getId());
    if (it == _counts.end()) return;
    const long count = it->second;
    XO_ASSERT_AT("mtrequest", 58, count == 0);
    _counts.erase(it);
}

std::size_t MtRequestMgr::getNbTags() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _counts.size();
}

} // namespace Xo
