/*
 * Turns the chunked save and load streams into scoped chunks and calls that throw on failure.
 * Saving nests DiSaveChunk objects around diWrite; loading calls diOpenNextChunk, holds the open
 * chunk in a DiLoadChunk and reads with diRead. Both transfers are judged by diCheckTransfer.
 * References to host objects take a second path: the id is recorded with the stream, and the
 * pointer arrives later in a cell that a registered callback keeps alive.
 */
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"

#include "dll/tov/support/IOError.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Xo {

DiSaveChunk::DiSaveChunk(ISave* save, USHORT id) : _save(save)
{
    _save->BeginChunk(id);
}

DiSaveChunk::~DiSaveChunk()
{
    _save->EndChunk();
}

// A chunk must already be open, since its id and length are read here. The stored exception count
// lets the destructor detect a throw: 0 stored and 1 found means the scope is unwinding.
DiLoadChunk::DiLoadChunk(ILoad* load)
    : _load(load), _id(load->CurChunkID()), _length(load->CurChunkLength()),
      _nbUncaught(std::uncaught_exceptions())
{
}

// Destructors are noexcept by default, so noexcept(false) is needed for a close failure to reach
// the caller instead of ending the program.
DiLoadChunk::~DiLoadChunk() noexcept(false)
{
    if (!_open)
        return;
    _open = false;
    IOResult r = _load->CloseChunk();
    if (r == IO_OK || r == IO_END)
        return;
    // Unwinding for another failure: that one is reported, not this.
    if (std::uncaught_exceptions() > _nbUncaught)
        return;
    throwIOError(static_cast<std::uint32_t>(r));
}

void DiLoadChunk::close()
{
    if (!_open)
        return;
    // Cleared before the call, so that after a throw from here the destructor does not close the
    // chunk again.
    _open = false;
    IOResult r = _load->CloseChunk();
    if (r != IO_OK && r != IO_END)
        throwIOError(static_cast<std::uint32_t>(r));
}

bool diOpenNextChunk(ILoad* load)
{
    IOResult r = load->OpenChunk();
    if (r == IO_OK)
        return true;
    if (r == IO_END)
        return false;
    throwIOError(static_cast<std::uint32_t>(r));
}

void diCheckTransfer(IOResult result, ULONG moved, ULONG n)
{
    if (result == IO_OK) {
        if (moved != n)
            throwIOError(IO_ERROR);
        return;
    }
    // An end result is accepted whatever was moved; diRead zeroes its buffer first, so bytes not
    // delivered read as 0.
    if (result == IO_END)
        return;
    throwIOError(static_cast<std::uint32_t>(result));
}

void diWrite(ISave* save, const void* data, ULONG n)
{
    ULONG moved = 0;
    IOResult r = save->Write(data, n, &moved);
    diCheckTransfer(r, moved, n);
}

void diRead(ILoad* load, void* data, ULONG n)
{
    if (n > 0)
        std::memset(data, 0, n);
    ULONG moved = 0;
    IOResult r = load->Read(data, n, &moved);
    diCheckTransfer(r, moved, n);
}

void diWriteFieldChunk(ISave* save, USHORT id, const void* data, ULONG n)
{
    DiSaveChunk chunk(save, id);
    diWrite(save, data, n);
}

void diWriteTag(ISave* save, const char* tag)
{
    DiSaveChunk chunk(save, DiChunk::Tag);
    diWrite(save, tag, static_cast<ULONG>(std::strlen(tag) + 1));
}

std::string diReadChunkString(ILoad* load, std::size_t maxBytes)
{
    ULONGLONG length = load->CurChunkLength();
    if (length > maxBytes)
        throwIOError(IO_ERROR);
    // The extra zero byte ends the text even if the chunk holds no terminator.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (length > 0)
        diRead(load, buffer.data(), static_cast<ULONG>(length));
    return std::string(buffer.data());
}

void diCheckCountFits(ILoad* load, std::int64_t count, std::size_t recordSize, std::size_t extraBytes)
{
    ULONGLONG length = load->CurChunkLength();
    if (count < 0 || length < extraBytes)
        throwIOError(IO_ERROR);
    // Dividing avoids the overflow that count times recordSize could give. With length 100,
    // extraBytes 4 and recordSize 12 there is room for 8 records, so a count of 9 fails.
    if (recordSize > 0 && static_cast<ULONGLONG>(count) > (length - extraBytes) / recordSize)
        throwIOError(IO_ERROR);
}

namespace {

// Keeps the back-patch cells of one load stream alive until the stream has
// filled them, then releases them and itself.
class BackpatchCellKeeper : public PostLoadCallback {
public:
    explicit BackpatchCellKeeper(ILoad* load) : _load(load) {}

    void Proc(ILoad*) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex());
            auto& keepers = registry();
            auto it = keepers.find(_load);
            if (it != keepers.end() && it->second == this)
                keepers.erase(it);
        }
        // Comes last and after the lock is released; it frees the cells together with the keeper.
        delete this;
    }

    // The keeper of a stream, registered with it (the stream runs a callback
    // registered twice only once).
    static void keep(ILoad* load, std::shared_ptr<void*> cell)
    {
        BackpatchCellKeeper* keeper = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex());
            auto& slot = registry()[load];
            if (slot == nullptr)
                slot = new BackpatchCellKeeper(load);
            keeper = slot;
            keeper->_cells.push_back(std::move(cell));
        }
        // Called without holding the mutex, because Proc locks the same one.
        load->RegisterPostLoadCallback(keeper);
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::unordered_map<ILoad*, BackpatchCellKeeper*>& registry()
    {
        // Never destroyed: keepers of streams that never finished stay reachable.
        static auto* keepers = new std::unordered_map<ILoad*, BackpatchCellKeeper*>;
        return *keepers;
    }

    ILoad* _load;
    std::vector<std::shared_ptr<void*>> _cells;
};

} // namespace

std::shared_ptr<void*> diRecordHostBackpatch(ILoad* load, std::int32_t refId)
{
    auto cell = std::make_shared<void*>(nullptr);
    // A negative id is not recorded, so the caller gets a cell that stays null.
    if (refId < 0)
        return cell;
    IOResult r = load->RecordBackpatch(refId, cell.get(), 0);
    if (r != IO_OK && r != IO_END)
        throwIOError(static_cast<std::uint32_t>(r));
    // The stream was given a raw address, so the keeper's reference keeps it valid even if the
    // caller drops the cell before the load ends.
    BackpatchCellKeeper::keep(load, cell);
    return cell;
}

void diWriteRefId(ISave* save, void* hostObject)
{
    std::int32_t id = save->GetRefID(hostObject);
    diWriteValue(save, id);
}

} // namespace Xo
