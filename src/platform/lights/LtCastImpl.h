// Reference counting and cast answering shared by components: derive an
// implementation from LtCastImpl<Interface> and answer cast with
// answerFor(id, {ids this object answers}).
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/lights/LtCastable.h"

namespace Xo {

template <class Interface> class LtCastImpl : public Interface {
public:
    void newReference() override { _count.fetch_add(1, std::memory_order_relaxed); }
    void release() override {
        if (_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    LtCastImpl() = default;
    LtCastImpl(const LtCastImpl&) = delete;
    LtCastImpl& operator=(const LtCastImpl&) = delete;

    // `this` with a new reference when `id` is one of `ids`, else null.
    LtCastable* answerFor(const LtInterfaceId& id, std::initializer_list<LtInterfaceId> ids) {
        for (const LtInterfaceId& i : ids)
            if (i == id) {
                newReference();
                return this;
            }
        return nullptr;
    }

private:
    // Created with the one reference its creator owns.
    std::atomic<long> _count{1};
};

} // namespace Xo
