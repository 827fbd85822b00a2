/*
 * Keeps an effect's enabled state as one bit of the flag word and stores its name and that bit in
 * two chunks. Load identifies chunks by id, not by order, and leaves unknown ones unread.
 */
#include "platform/host/SpecialFX.h"

#include <cstring>

namespace {
constexpr USHORT NAME_CHUNK = 0x0100;
constexpr USHORT DISABLED_CHUNK = 0x0200;
} // namespace

void SpecialFX::SetEnabled(bool on) {
    if (on)
        ClearAFlag(A_OBJECT_DISABLED);
    else
        SetAFlag(A_OBJECT_DISABLED);
}

IOResult SpecialFX::Save(ISave* isave) {
    isave->BeginChunk(NAME_CHUNK);
    IOResult r = isave->WriteCString(name.c_str());
    // The chunk is closed before r is tested, so a failed write doesn't leave it open.
    isave->EndChunk();
    if (r != IO_OK) return r;
    isave->BeginChunk(DISABLED_CHUNK);
    const int disabled = TestAFlag(A_OBJECT_DISABLED) ? 1 : 0;
    ULONG n = 0;
    r = isave->Write(&disabled, sizeof(disabled), &n);
    isave->EndChunk();
    if (r != IO_OK) return r;
    // A write that reports success but stored fewer bytes still counts as an error.
    return n == sizeof(disabled) ? IO_OK : IO_ERROR;
}

IOResult SpecialFX::Load(ILoad* iload) {
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == NAME_CHUNK) {
            char* s = nullptr;
            r = iload->ReadCStringChunk(&s);
            if (r == IO_OK && s) name = s;
        } else if (iload->CurChunkID() == DISABLED_CHUNK) {
            int disabled = 0;
            ULONG n = 0;
            r = iload->Read(&disabled, sizeof(disabled), &n);
            if (r == IO_OK && n != sizeof(disabled)) r = IO_ERROR;
            if (r == IO_OK) disabled ? SetAFlag(A_OBJECT_DISABLED) : ClearAFlag(A_OBJECT_DISABLED);
        }
        // Closed even after a failed read; the read's error is then the one returned.
        const IOResult c = iload->CloseChunk();
        if (r != IO_OK) return r;
        if (c != IO_OK) return c;
    }
    // IO_END is how the loop normally finishes.
    return r == IO_END ? IO_OK : r;
}
