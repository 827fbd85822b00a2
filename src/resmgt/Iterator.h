// Bidirectional iterator over a sequence, with a counted implementation that
// copies share. Each copy makes the implementation its own (clones it) before
// it moves or reads it while it is still shared, so copies never disturb one
// another; only getCardinality reads the shared implementation as it is.
#pragma once

#include <cstddef>

#include "base/ExBase.h"
#include "resmgt/LkCounter.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

// Position over a sequence of T. The position after the last element is the
// end; stepping forward from the end reaches the first element and stepping
// back from the first reaches the end, so loops in either direction stop at
// atEnd.
template <class T> class IteratorImp : public RCBase<LkCounter<long int>> {
public:
    // The current element; at the end this fails an assertion.
    virtual T item() = 0;
    virtual void first() = 0;
    virtual void last() = 0;
    virtual void end() = 0;
    virtual bool atEnd() const = 0;
    virtual bool atBegin() const = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual std::size_t getCardinality() const = 0;
    // A new implementation at the same position, not yet referenced.
    virtual IteratorImp* clone() const = 0;
};

template <class T> class Iterator {
public:
    using Imp = IteratorImp<T>;

    // An iterator without implementation: every operation throws the
    // null-pointer exception.
    Iterator() = default;
    explicit Iterator(Imp* imp) : _imp(imp) {}
    Iterator(const Iterator&) = default;
    Iterator(Iterator&&) noexcept = default;
    Iterator& operator=(const Iterator&) = default;
    Iterator& operator=(Iterator&&) = default;

    virtual T operator*() { return own()->item(); }
    virtual T item() { return own()->item(); }
    virtual Iterator& first() {
        own()->first();
        return *this;
    }
    virtual Iterator& last() {
        own()->last();
        return *this;
    }
    virtual Iterator& end() {
        own()->end();
        return *this;
    }
    virtual bool atEnd() { return own()->atEnd(); }
    virtual bool atBegin() { return own()->atBegin(); }
    virtual Iterator& operator++() {
        own()->next();
        return *this;
    }
    virtual Iterator& operator--() {
        own()->previous();
        return *this;
    }
    virtual std::size_t getCardinality() const { return _imp->getCardinality(); }
    // The copy keeps the old position: the move clones the then shared
    // implementation.
    virtual Iterator operator++(int) {
        Iterator before(*this);
        own()->next();
        return before;
    }
    virtual Iterator& next() { return operator++(); }
    virtual Iterator operator--(int) {
        Iterator before(*this);
        own()->previous();
        return before;
    }
    virtual Iterator& previous() { return operator--(); }
    virtual ~Iterator() = default;

    // For inspection: the implementation currently held (shared or not).
    const Imp* getImp() const { return _imp.getPtr(); }

private:
    Imp* own() {
        if (_imp.isNull()) RCExUtil::throwExNullPtr("iterator", __LINE__);
        if (_imp->getReferenceCount() != 1) _imp.assignWithWarning(_imp->clone());
        return _imp.getPtr();
    }

    RCPvtEngPtr<Imp> _imp;
};

} // namespace Xo
