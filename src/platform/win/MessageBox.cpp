/*
 * Keeps scripted answers, a counter and the last text behind one mutex; MessageBoxA records each
 * call there and takes the oldest queued answer, or picks a default when the queue is empty.
 */
#include "platform/win/MessageBox.h"

#include <deque>
#include <mutex>

namespace {

struct Boxes {
    std::mutex mutex;
    std::deque<int> answers;
    int shown = 0;
    std::string lastText;
};

Boxes& boxes() {
    static Boxes b;
    return b;
}

int defaultAnswer(UINT type) {
    // The mask drops the icon and modality flags: MB_YESNO with MB_ICONEXCLAMATION and
    // MB_TASKMODAL is 0x2034, which leaves 4 and answers IDYES.
    switch (type & 0xF) {
    case MB_YESNO: return IDYES;
    default: return IDOK;
    }
}

} // namespace

int MessageBoxA(HWND, const char* text, const char*, UINT type) {
    Boxes& b = boxes();
    std::lock_guard<std::mutex> lock(b.mutex);
    ++b.shown;
    // Building a std::string from a null pointer is undefined, so a null text is stored as empty.
    b.lastText = text ? text : "";
    if (b.answers.empty()) return defaultAnswer(type);
    const int answer = b.answers.front();
    b.answers.pop_front();
    return answer;
}

namespace Xo::Win {

void scriptMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(boxes().mutex);
    boxes().answers.push_back(answer);
}

void resetMessageBoxes() {
    std::lock_guard<std::mutex> lock(boxes().mutex);
    boxes().answers.clear();
    boxes().shown = 0;
    boxes().lastText.clear();
}

int messageBoxesShown() {
    std::lock_guard<std::mutex> lock(boxes().mutex);
    return boxes().shown;
}

std::string lastMessageBoxText() {
    std::lock_guard<std::mutex> lock(boxes().mutex);
    return boxes().lastText;
}

} // namespace Xo::Win
