// Scheduling priority of a thread group. A SetPriority object applies a level
// to a Priority when it is built; the level is kept for diagnostics (threads
// run at the process's normal priority here).
#pragma once

namespace Xo {

class Priority {
public:
    virtual ~Priority() = default;
    virtual void updatePriority(int level) { _level = level; }
    int getPriority() const { return _level; }

private:
    int _level = 0;
};

} // namespace Xo

class SetPriority {
public:
    static constexpr int _idle = -2;
    static constexpr int _low = -1;
    static constexpr int _normal = 0;
    static constexpr int _high = 1;

    SetPriority(Xo::Priority& target, int level) : _target(&target), _level(level) {
        _target->updatePriority(level);
    }
    SetPriority(const SetPriority&) = delete;
    SetPriority& operator=(const SetPriority&) = delete;

    int getLevel() const { return _level; }

private:
    Xo::Priority* _target;
    int _level;
};
