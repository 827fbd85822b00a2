// Double-ended queue used as the storage of the request queues.
#pragma once

#include <deque>

namespace Xo {

template <class T>
class Deque : public std::deque<T> {
public:
    using std::deque<T>::deque;
};

} // namespace Xo
