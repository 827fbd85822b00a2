// Request tags and their outstanding-request counts. A producer acquires a
// tag, counts each request it submits under it, waits until the count is back
// at zero and releases the tag. Safe to use from all threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Xo {

class MtRequestTag {
public:
    MtRequestTag() noexcept = default;  // empty: not valid
    explicit MtRequestTag(std::uint64_t id) noexcept : _id(id) {}

    bool isValid() const noexcept { return _id != 0; }
    std::uint64_t getId() const noexcept { return _id; }
    friend bool operator==(const MtRequestTag& a, const MtRequestTag& b) noexcept { return a._id == b._id; }
    friend bool operator!=(const MtRequestTag& a, const MtRequestTag& b) noexcept { return a._id != b._id; }

private:
    std::uint64_t _id = 0;
};

// Base of every queued request: carries the tag it is counted under.
class MtRequestBase {
public:
    MtRequestBase() noexcept = default;
    explicit MtRequestBase(const MtRequestTag& tag) noexcept : _tag(tag) {}
    virtual ~MtRequestBase() = default;
    MtRequestBase(const MtRequestBase&) = default;
    MtRequestBase& operator=(const MtRequestBase&) = default;

    const MtRequestTag& getTag() const noexcept { return _tag; }
    void setTag(const MtRequestTag& tag) noexcept { _tag = tag; }

private:
    MtRequestTag _tag;
};

class MtRequestMgr {
public:
    MtRequestMgr() = default;
    MtRequestMgr(const MtRequestMgr&) = delete;
    MtRequestMgr& operator=(const MtRequestMgr&) = delete;

    // A fresh tag (never handed out before by this manager) with count 0.
    MtRequestTag acquireTag();
    // Count operations on a tag that is not held fail the assertion
    // "tag is held" (source mtrequest); nothing changes then.
    void incRequestCount(const MtRequestTag& tag);
    void decRequestCount(const MtRequestTag& tag);
    // Blocks until the tag's count is zero (at once for an unknown tag).
    void waitRequestCountZero(const MtRequestTag& tag);
    long getRequestCount(const MtRequestTag& tag) const;
    // Gives the tag back; its count must be zero (else the assertion
    // "count == 0" fails and the tag stays held).
    void releaseTag(const MtRequestTag& tag);
    std::size_t getNbTags() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _zero;
    std::uint64_t _lastId = 0;
    std::unordered_map<std::uint64_t, long> _counts;
};

} // namespace Xo
