// Saving and loading the effect object: its base data, a version, the
// solution, the node-reference table's reference ids and the elapsed time.
#include <cstdint>

#include "dll/tov/EffectParamBlocks.h"
#include "dll/tov/RadiositySolutionStore.h"
#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"

namespace Xo {

namespace {

// A short write is an error even when the stream itself reports success.
IOResult writeI32(ISave* isave, std::int32_t v) {
    ULONG n = 0;
    const IOResult r = isave->Write(&v, sizeof(v), &n);
    if (r != IO_OK) return r;
    return n == sizeof(v) ? IO_OK : IO_ERROR;
}

IOResult readI32(ILoad* iload, std::int32_t& v) {
    ULONG n = 0;
    const IOResult r = iload->Read(&v, sizeof(v), &n);
    if (r != IO_OK) return r;
    return n == sizeof(v) ? IO_OK : IO_ERROR;
}

// Closes the chunk it opened on every way out.
class SaveChunk {
public:
    SaveChunk(ISave* isave, USHORT id) : _isave(isave) { _isave->BeginChunk(id); }
    ~SaveChunk() { _isave->EndChunk(); }
    // A copy would end the same chunk twice.
    SaveChunk(const SaveChunk&) = delete;
    SaveChunk& operator=(const SaveChunk&) = delete;

private:
    ISave* _isave;
};

void logSolutionLost() {
    // A missing resource gives null, which must not reach std::string, so empty text takes its
    // place.
    const char* t = LoadResourceString(1);
    const std::string title = t ? t : "";
    const char* text = LoadResourceString(10);
    GetCOREInterface()->Log()->LogText(LOG_TYPE_WARNING, true, title, text ? text : "");
}

} // namespace

// Each chunk has its own block so that it is closed before the next one opens, also on an early
// error return. A reduced save writes the base, version and elapsed chunks only.
IOResult TOVObjectImp::Save(ISave* isave) {
    {
        SaveChunk chunk(isave, EffectChunk::Base);
        if (const IOResult r = SpecialFX::Save(isave); r != IO_OK) return r;
    }
    {
        SaveChunk chunk(isave, EffectChunk::Version);
        if (const IOResult r = writeI32(isave, 1); r != IO_OK) return r;
    }
    if (isave->SaveMode() != STREAM_MODE_REDUCED) {
        if (_solution.HasScene()) {
            SaveChunk chunk(isave, EffectChunk::Solution);
            if (const IOResult r = GetSolutionStore().Save(_solution, isave); r != IO_OK) return r;
        }
        if (_table.Length() > 0) {
            SaveChunk chunk(isave, EffectChunk::NodeTable);
            const int n = _table.Length();
            if (const IOResult r = writeI32(isave, n); r != IO_OK) return r;
            // Entries go out from the last slot to the first, and Load reads them in that order.
            // An id of -1 marks an empty slot and has no value after it: three slots with the
            // middle one empty give 3, id 2, value 2, -1, id 0, value 0.
            for (int i = n - 1; i >= 0; --i) {
                ReferenceTarget* t = _table.Get(i);
                const std::int32_t id = t ? isave->GetRefID(t) : -1;
                if (const IOResult r = writeI32(isave, id); r != IO_OK) return r;
                if (id == -1) continue;
                if (const IOResult r = writeI32(isave, _table.EntryValue(i)); r != IO_OK) return r;
            }
        }
    }
    SaveChunk chunk(isave, EffectChunk::Elapsed);
    return writeI32(isave, std::int32_t(std::uint32_t(std::uint64_t(_elapsed.load()))));
}

IOResult TOVObjectImp::Load(ILoad* iload) {
    // Registered before any chunk is read, because the chunks fill it: reference ids can be turned
    // into objects only once loading is over. It deletes itself at the end of Proc.
    auto* post = new PostLoad(this);
    iload->RegisterPostLoadCallback(post);
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        IOResult result = IO_OK;
        switch (iload->CurChunkID()) {
        case EffectChunk::NodeTable: {
            if (iload->LoadMode() == STREAM_MODE_REDUCED) break;
            std::int32_t n = 0;
            result = readI32(iload, n);
            if (result != IO_OK) break;
            // The count must fit the chunk: one id of 4 bytes at least per entry.
            if (n < 0 || 4 + 4 * std::uint64_t(n) > iload->CurChunkLength()) {
                result = IO_ERROR;
                break;
            }
            // Allocated only after the count has passed the check, so a damaged count cannot ask
            // for a huge table. Slots start as empty, with id -1.
            post->_ids.assign(std::size_t(n), -1);
            post->_values.assign(std::size_t(n), 0);
            for (std::int32_t i = n - 1; i >= 0 && result == IO_OK; --i) {
                result = readI32(iload, post->_ids[std::size_t(i)]);
                if (result == IO_OK && post->_ids[std::size_t(i)] != -1)
                    result = readI32(iload, post->_values[std::size_t(i)]);
            }
            break;
        }
        case EffectChunk::Base: result = SpecialFX::Load(iload); break;
        case EffectChunk::Solution:
            if (iload->LoadMode() == STREAM_MODE_REDUCED) break;
            // A solution that fails to load is logged but leaves result at IO_OK, so the effect's
            // other chunks still load.
            if (GetSolutionStore().Load(_solution, this, iload) != IO_OK) logSolutionLost();
            break;
        case EffectChunk::Elapsed: {
            std::int32_t s = 0;
            result = readI32(iload, s);
            if (result == IO_OK) _elapsed.store(s);
            break;
        }
        case EffectChunk::Version: result = readI32(iload, post->_version); break;
        default: break;
        }
        // The chunk is closed before an error is returned, and an error in reading it takes
        // precedence over one in closing it.
        const IOResult closed = iload->CloseChunk();
        if (result != IO_OK) return result;
        if (closed != IO_OK) return closed;
    }
    return r == IO_END ? IO_OK : r;
}

void TOVObjectImp::PostLoad::Proc(ILoad* iload) {
    TOVObjectImp* e = _effect;
    if (ReferenceMaker::IsAlive(e)) {
        // Save writes version 1; data without a version chunk leaves 0 here, and then both meshing
        // settings are turned off.
        if (_version < 1)
            if (IParamBlock2* pb = e->GetParamBlockByID(EffectBlock::Meshing)) {
                pb->SetValue(MeshParam::UseAdaptiveMeshing, 0, 0);
                pb->SetValue(MeshParam::ShootDirectLights, 0, 0);
            }
        NodeRefTable& table = e->_table;
        for (int i = int(_ids.size()) - 1; i >= 0; --i) {
            auto* target = static_cast<ReferenceTarget*>(iload->ObjectForRefID(_ids[std::size_t(i)]));
            if (!target) continue;
            // A node keeps one slot only. Going downwards, a node saved in slots 5 and 2 stays in
            // 5, and slot 2 is left as a gap for Compact to close.
            if (NodeRefTable::AsNode(target) && table.IndexOf(target) >= 0) continue;
            e->ReplaceReference(EffectRef::FirstNode + i, target, true);
            table.SetUseCount(i, _values[std::size_t(i)]);
        }
        // Entries that no longer stand for anything go before compaction.
        for (int i = table.Length() - 1; i >= 0; --i) {
            ReferenceTarget* t = table.Get(i);
            if (!t) continue;
            bool stale;
            if (INode* node = NodeRefTable::AsNode(t)) {
                const NodeRefTable::NodeEntry* ne = table.FindNode(node);
                // The table knows one slot per node; any other slot holding that node is stale.
                stale = !ne || ne->index != i;
            } else {
                const NodeRefTable::TargetEntry* te = table.FindTarget(t);
                bool held = false;
                if (te)
                    for (const NodeRefTable::Use& u : te->entries) held = held || u.index == i;
                // A material may stay without users, since RestoreNodeReferences adds the scene's
                // materials later and Prune(false) then judges them by use count. An object
                // without users goes now.
                stale = !te || !held || (te->users.empty() && t->SuperClassID() != MATERIAL_CLASS_ID);
            }
            if (stale) e->DeleteReference(EffectRef::FirstNode + i);
        }
        e->Compact();
    }
    // Outside the test above, so the callback is freed even when the effect is already gone.
    delete this;
}

// What a save must write besides this object: its blocks, its exposure
// control and the table's materials and objects; scene nodes are the
// scene's to save. A reduced save writes neither the table nor the
// solution, so it walks the first ten references only, and leaves the
// exposure control to the scene.
int TOVObjectImp::SaveEnum(SaveEnumProc& proc, bool nodeCall) {
    if (const int stop = proc.terminate(this)) return stop;
    // No stream is at hand here, so the mode comes from the host; it must agree with the one Save
    // sees, or the targets walked would not match the table written.
    const bool reduced = GetCOREInterface()->GetSaveMode() == STREAM_MODE_REDUCED;
    const int count = reduced ? EffectRef::FirstNode : NumRefs();
    for (int i = 0; i < count; ++i) {
        if (reduced && i == EffectRef::Exposure) continue;
        ReferenceTarget* target = GetReference(i);
        if (!target || target->SuperClassID() == NODE_SUPERCLASS_ID || !IsRealDependency(target)) continue;
        target->SaveEnum(proc, nodeCall);
    }
    // The effect itself comes last, after everything it depends on.
    return proc.proc(this);
}

} // namespace Xo
