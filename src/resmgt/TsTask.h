// Tasks of the task work group: a counted body plus the index of the worker
// it stands for.
#pragma once

#include "resmgt/MtRequest.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

#include <cstddef>
#include <cstdint>

namespace Xo {

class TsTaskImp : public RCBase<LkCounter<long int>> {
public:
    virtual void run() = 0;
};

class TsTask : public MtRequestBase {
public:
    // Largest stack reservation made before a body runs; keeps any index well
    // inside a worker's 1 MiB stack.
    static constexpr std::size_t kMaxStackReserve = 256 * 1024;

    TsTask() noexcept = default;  // empty: executes without effect
    TsTask(const MtRequestTag& tag, TsTaskImp* task, std::uint32_t index)
        : MtRequestBase(tag), _task(task), _index(index) {}
    TsTask(const MtRequestTag& tag, const RCShdPtr<TsTaskImp>& task, std::uint32_t index)
        : MtRequestBase(tag), _task(task), _index(index) {}
    TsTask(const TsTask& other) = default;
    TsTask(TsTask&& other) noexcept : MtRequestBase(other), _task(std::move(other._task)), _index(other._index) {}
    ~TsTask() override = default;

    TsTask& operator=(const TsTask& other) {
        if (this == &other) return *this;
        setTag(other.getTag());
        _index = other._index;
        _task.assign(other._task.getPtr());
        return *this;
    }
    TsTask& operator=(TsTask&& other) {
        if (this == &other) return *this;
        setTag(other.getTag());
        _index = other._index;
        _task = std::move(other._task);
        return *this;
    }

    // Reserves stackReserveBytes(index) on the calling thread's stack (never
    // touched) and runs the body with that space still reserved, so bodies of
    // different workers run at different stack depths. Nothing when empty.
    void execute() const;

    // (index + 1) KB rounded up to 16 bytes, at most kMaxStackReserve.
    static std::size_t stackReserveBytes(std::uint32_t index);

    const RCShdPtr<TsTaskImp>& getTask() const noexcept { return _task; }
    std::uint32_t getIndex() const noexcept { return _index; }

private:
    RCShdPtr<TsTaskImp> _task;
    std::uint32_t _index = 0;
};

} // namespace Xo
