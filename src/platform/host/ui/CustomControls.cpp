/*
 * Implements button and spinner wrappers that hold only a dialog and an id, and a process-wide
 * registry for image lists, cursors, fonts and help ids. The wrappers look their control up again
 * on each call, so they keep no state of their own. Registry handles are the addresses of heap
 * objects, and the functions that use the registry take its mutex.
 */
#include "platform/host/ui/CustomControls.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

struct ImageList {
    int width, height, capacity;
    std::vector<int> bitmaps;
};

struct Cursor {
    int id;
    bool system;
};

// Module cursors are owned per handle, system cursors per id, which is why they sit in separate
// maps: DestroyCursor erases only from the first.
struct Resources {
    std::mutex mutex;
    std::map<void*, std::unique_ptr<ImageList>> imageLists;
    std::map<void*, std::unique_ptr<Cursor>> cursors;
    std::map<int, std::unique_ptr<Cursor>> systemCursors;
    HCURSOR current = nullptr;
    std::map<void*, int> fonts;
    int helpContext = 0;
    std::map<HWND, int> helpIds;
};

// Never freed, so handles can still be released during static destruction.
Resources& resources() {
    static Resources* r = new Resources;
    return *r;
}

} // namespace

// Does nothing when the dialog no longer has the control; the other setters that go through
// control() behave alike.
void ICustButton::SetType(int type) {
    if (DialogControl* c = control()) c->checkButton = type == CBT_CHECK;
}
void ICustButton::SetCheck(bool on) {
    if (DialogControl* c = control()) c->checked = on;
}
bool ICustButton::IsChecked() const {
    DialogControl* c = control();
    return c && c->checked;
}
void ICustButton::Enable(bool on) { EnableDlgItem(_dialog, _id, on); }
bool ICustButton::IsEnabled() const { return IsDlgItemEnabled(_dialog, _id); }
// Stores only the four image indices, in the order out, in, disabled out, disabled in. The list
// handle and the size are ignored.
void ICustButton::SetImage(HIMAGELIST, int out, int in, int disabledOut, int disabledIn, int, int) {
    if (DialogControl* c = control()) {
        c->images[0] = out;
        c->images[1] = in;
        c->images[2] = disabledOut;
        c->images[3] = disabledIn;
    }
}
// Switching the tooltip off, or passing null, clears the stored text.
void ICustButton::SetTooltip(bool on, const char* text) {
    if (DialogControl* c = control()) c->tooltip = on && text ? text : "";
}
void ICustButton::SetHighlightColor(std::uint32_t color) {
    if (DialogControl* c = control()) c->highlight = color;
}
void ICustButton::SetText(const char* text) { SetDlgItemTextA(_dialog, _id, text); }

// The cast truncates towards zero: 2.9 gives 2 and -2.9 gives -2. A missing control reads as 0.
int ISpinnerControl::GetIVal() const {
    DialogControl* c = control();
    return c ? int(c->value) : 0;
}
float ISpinnerControl::GetFVal() const {
    DialogControl* c = control();
    return c ? c->value : 0.0f;
}
void ISpinnerControl::SetValue(float v) {
    if (DialogControl* c = control()) c->value = v;
}
void ISpinnerControl::Enable(bool on) { EnableDlgItem(_dialog, _id, on); }
bool ISpinnerControl::IsEnabled() const { return IsDlgItemEnabled(_dialog, _id); }

// The caller owns the wrapper and hands it back to ReleaseICustButton; the control itself is not
// affected.
ICustButton* GetICustButton(HWND dialog, int id) {
    return GetDialogControl(dialog, id) ? new ICustButton(dialog, id) : nullptr;
}
void ReleaseICustButton(ICustButton* button) { delete button; }
ISpinnerControl* GetISpinner(HWND dialog, int id) {
    return GetDialogControl(dialog, id) ? new ISpinnerControl(dialog, id) : nullptr;
}
void ReleaseISpinner(ISpinnerControl* spinner) { delete spinner; }

HIMAGELIST ImageList_Create(int width, int height, int capacity) {
    auto list = std::make_unique<ImageList>(ImageList{width, height, capacity, {}});
    // Taken before the move below empties list; the object's address stays the same in the map.
    void* handle = list.get();
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.imageLists[handle] = std::move(list);
    return handle;
}

// Returns the index of the first image added, or -1 for an unknown list. Adding 2 images to a list
// of 3 returns 3 and leaves 5.
int ImageList_AddBitmap(HIMAGELIST list, int bitmapId, int, int count) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.imageLists.find(list);
    if (it == r.imageLists.end()) return -1;
    const int first = int(it->second->bitmaps.size());
    // One bitmap can hold a strip of images, so its id is repeated once per image to keep indices
    // and count right.
    for (int k = 0; k < count; ++k) it->second->bitmaps.push_back(bitmapId);
    return first;
}

int ImageList_Count(HIMAGELIST list) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.imageLists.find(list);
    return it == r.imageLists.end() ? 0 : int(it->second->bitmaps.size());
}

void ImageList_Destroy(HIMAGELIST list) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.imageLists.erase(list);
}

HCURSOR LoadCursorA(HINSTANCE instance, int id) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!instance) {
        // System cursors are created on first use and shared, so loading the same id again returns
        // the same handle. Module cursors get a new handle per call.
        auto& slot = r.systemCursors[id];
        if (!slot) slot = std::make_unique<Cursor>(Cursor{id, true});
        return slot.get();
    }
    auto cursor = std::make_unique<Cursor>(Cursor{id, false});
    void* handle = cursor.get();
    r.cursors[handle] = std::move(cursor);
    return handle;
}

HCURSOR SetCursor(HCURSOR cursor) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Hands back the previous cursor so that the caller can restore it.
    return std::exchange(r.current, cursor);
}

HCURSOR GetCursor() {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.current;
}

void DestroyCursor(HCURSOR cursor) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Cleared first so that GetCursor cannot return a handle whose object is gone. A system cursor
    // stops being current too but stays loaded.
    if (r.current == cursor) r.current = nullptr;
    r.cursors.erase(cursor);
}

// Reads through the handle without consulting the registry, so a non-null cursor must still be
// alive.
int CursorId(HCURSOR cursor) { return cursor ? static_cast<Cursor*>(cursor)->id : -1; }
bool CursorIsSystem(HCURSOR cursor) { return cursor && static_cast<Cursor*>(cursor)->system; }

HFONT CreateDialogFont(HWND dialog, int weight) {
    if (!GetDialogTitle(dialog)) return nullptr;
    // The allocation serves as a unique handle; the weight is also kept in the map.
    auto* font = new int(weight);
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.fonts[font] = weight;
    return font;
}

void DeleteFont(HFONT font) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Only a registered handle is deleted, so null or an already deleted font is ignored.
    if (r.fonts.erase(font)) delete static_cast<int*>(font);
}

void SetControlFont(HWND, int, HFONT) {}

// Counts fonts created and not yet deleted, which shows whether a dialog released its own.
int LiveFonts() {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    return int(r.fonts.size());
}

void OpenHelp(int contextId) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.helpContext = contextId;
}

int LastHelpContext() {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.helpContext;
}

void SetWindowContextHelpId(HWND window, int id) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.helpIds[window] = id;
}

// A window without a recorded id gives 0, the same as one recorded with 0.
int GetWindowContextHelpId(HWND window) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.helpIds.find(window);
    return it == r.helpIds.end() ? 0 : it->second;
}
