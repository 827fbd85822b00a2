// The solution's chunk tree in the host scene file: Save writes it, Load
// reads it back into a reset solution and parks whatever names host nodes in
// a PostLoad until the nodes exist.
#include <istream>
#include <mutex>
#include <unordered_map>
#include <string>

#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiosityPostLoad.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/TovPersistenceContext.h"
#include "dll/tov/XrefHierarchy.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdLightPaint.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/support/IOError.h"
#include "dll/tov/support/QORIStreamBuf.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/RadiosityCore.h"

namespace Xo {

namespace SolutionChunk {
// These ids are stored in scene files, so a value must not be changed or reused. Load accepts
// older forms beside those Save writes. For object and light records, the number in a name such as
// Object34 or Light21 is the record's size in bytes; for Meshing and Validity it is a version.
inline constexpr USHORT LegacyEngine = 0xD4FF;
inline constexpr USHORT OldObjects = 0xD500;
inline constexpr USHORT DisplayActive = 0xD501;
inline constexpr USHORT OldLights = 0xD502;
inline constexpr USHORT Steps = 0xD503;
inline constexpr USHORT Version = 0xD504;
inline constexpr USHORT Hidden = 0xD505;
inline constexpr USHORT Convergence = 0xD506;
inline constexpr USHORT Scales = 0xD507;
inline constexpr USHORT Objects8 = 0xD508;
inline constexpr USHORT Lights8 = 0xD509;
inline constexpr USHORT PropertyChanges = 0xD50A;
inline constexpr USHORT Objects12 = 0xD50B;
inline constexpr USHORT Meshing1 = 0xD50C;
inline constexpr USHORT Engine = 0xD50D;
inline constexpr USHORT OldScene = 0xD50E;
inline constexpr USHORT Object20 = 0xD50F;
inline constexpr USHORT Validity1 = 0xD510;
inline constexpr USHORT Lights16 = 0xD511;
inline constexpr USHORT Validity2 = 0xD512;
inline constexpr USHORT Lights20 = 0xD513;
inline constexpr USHORT ExtraLights = 0xD514;
inline constexpr USHORT ObjectContainer = 0xD515;
inline constexpr USHORT LightPaint = 0xD516;
inline constexpr USHORT Validity = 0xD517;
inline constexpr USHORT Object21 = 0xD518;
inline constexpr USHORT Light19 = 0xD519;
inline constexpr USHORT XrefIndex = 0xD51F;
inline constexpr USHORT XrefName = 0xD520;
inline constexpr USHORT LightContainer = 0xD521;
inline constexpr USHORT HiddenLightFree = 0xD522;
inline constexpr USHORT Meshing2 = 0xD523;
inline constexpr USHORT Meshing3 = 0xD524;
inline constexpr USHORT Scene = 0xD525;
inline constexpr USHORT Meshing4 = 0xD526;
inline constexpr USHORT Object34 = 0xD527;
inline constexpr USHORT Light21 = 0xD528;
inline constexpr USHORT Meshing5 = 0xD529;
} // namespace SolutionChunk

namespace {

// Load uses this number to tell how many counters the Steps chunk holds: one at version 0, two
// from 1, three from 2.
constexpr std::int32_t kFormatVersion = 2;
constexpr float kDefaultExposureScale = 1500.0f;
// Only the defined bits of a node's property-change flags are kept.
constexpr std::uint64_t kPropertyChangeMask = 0xFFFFFFFFull;

[[noreturn]] void badData() { throwIOError(IO_ERROR); }

// Runs a nested save or load whose failures count as code 2.
template <class F> void nested(F&& f) {
    // An IOErrorEx from inside loses its own code here as well.
    try {
        f();
    } catch (const std::exception&) {
        throwIOError(IO_ERROR);
    }
}

template <typename T> T readValue(ILoad* load) {
    T v{};
    // The size of T is the size in the file, so T must be a plain type of fixed width.
    sdReadRecord(load, &v, ULONG(sizeof(T)));
    return v;
}

// The count of a table chunk: n entries of size bytes must fit in what the
// chunk holds after the count.
std::int32_t readCount(ILoad* load, ULONGLONG chunkLength, ULONGLONG entrySize) {
    const std::int32_t n = readValue<std::int32_t>(load);
    // The order of the tests matters: a negative count must not reach the unsigned conversion, and
    // a length below 4 would wrap in the subtraction. Dividing avoids the overflow that
    // multiplying could bring. With a length of 20 and entries of 4 bytes, 4 is accepted and 5 is
    // refused.
    if (n < 0 || chunkLength < 4 || ULONGLONG(n) > (chunkLength - 4) / entrySize) badData();
    return n;
}

void writeObjectRecord(ISave* save, const ObjectRecord& r, std::int32_t refId) {
    SdRecordWriter w;
    // The order of the puts is the file format and must match readObjectRecord: 8 bytes of ids, 16
    // of mesh settings, 1 adaptive flag, 8 of validity and 1 of flags make 34.
    w.put(refId).put(r.index).put(r.meshingSize).put(r.minimumMeshSize).put(r.initialMeshSize)
        .put(r.contrastThreshold)
        .put(std::uint8_t((r.stateFlags & ObjectRecord::AdaptiveMeshing) ? 1 : 0))
        .put(std::int32_t(r.validity.Start())).put(std::int32_t(r.validity.End()))
        .put(r.invalidFlags);
    w.write(save);
}

void writeLightRecord(ISave* save, const LightRecord& r, std::int32_t refId) {
    SdRecordWriter w;
    // Must match the 21-byte form in readLightRecord: 8 bytes of ids, 8 of validity, 1 of flags
    // and two kinds of 2 bytes each.
    w.put(refId).put(r.index).put(std::int32_t(r.validity.Start())).put(std::int32_t(r.validity.End()))
        .put(r.invalidFlags).put(r.kind).put(r.secondKind);
    w.write(save);
}

// One object record of the given form (its size tells it).
void readObjectRecord(ILoad* load, USHORT form, LoadedObjectRecord& o) {
    using namespace SolutionChunk;
    // Any form not named here is read as 8 bytes, so a new form must be added to this choice as
    // well as to Load's switch.
    const ULONG size = form == Object34 ? 34 : form == Object21 ? 21 : form == Object20 ? 20 : form == Objects12 ? 12 : 8;
    SdRecordReader r(load, size);
    o.refId = r.get<std::int32_t>();
    o.index = r.get<std::int32_t>();
    // Fields a shorter form lacks keep the values the caller's record came with.
    if (size == 8) return;
    o.meshingSize = r.get<float>();
    // These fields came with the largest form but sit before the validity, so they have to be read
    // at this point.
    if (size == 34) {
        o.minimumMeshSize = r.get<float>();
        o.initialMeshSize = r.get<float>();
        o.contrastThreshold = r.get<float>();
        o.adaptive = r.get<std::uint8_t>();
    }
    if (size >= 20) {
        const std::int32_t start = r.get<std::int32_t>();
        const std::int32_t end = r.get<std::int32_t>();
        o.validity = Interval(start, end);
    }
    if (size >= 21) o.flags = r.get<std::uint8_t>();
}

void readLightRecord(ILoad* load, USHORT form, LoadedLightRecord& l) {
    using namespace SolutionChunk;
    const ULONG size = form == Light21 ? 21 : form == Light19 ? 19 : form == Lights20 ? 20 : form == Lights16 ? 16 : 8;
    SdRecordReader r(load, size);
    l.refId = r.get<std::int32_t>();
    l.index = r.get<std::int32_t>();
    if (size == 8) return;
    const std::int32_t start = r.get<std::int32_t>();
    const std::int32_t end = r.get<std::int32_t>();
    l.validity = Interval(start, end);
    // The 20-byte form must be tested first, because it would also pass the test for 19. It stores
    // the kind in 4 bytes and has no flags, while the 19-byte form has 1 byte of flags and a
    // 2-byte kind.
    if (size == 20) {
        l.kind = std::uint16_t(r.get<std::int32_t>() & 0xFFFF);
    } else if (size >= 19) {
        l.flags = r.get<std::uint8_t>();
        l.kind = r.get<std::uint16_t>();
        if (size == 21) l.secondKind = r.get<std::uint16_t>();
    }
}

std::string readChunkName(ILoad* load) {
    char* text = nullptr;
    const IOResult r = load->ReadCStringChunk(&text);
    // IO_END is accepted as well as IO_OK; whether a name was really read is decided by the
    // pointer test that follows.
    if (r != IO_OK && r != IO_END) throwIOError(std::uint32_t(r));
    if (!text) badData();
    std::string name(text);
    if (name.size() > kSdMaxNameBytes) badData();
    return name;
}

void writeXrefName(ISave* save, INode* node, std::int32_t xrefIndex) {
    // A negative index means the node has no place in the xref table, so its container gets
    // neither of the two chunks.
    if (xrefIndex < 0) return;
    {
        // The inner scope closes the index chunk before the name chunk opens; otherwise the name
        // would be nested in it and readContainer would not find it.
        DiSaveChunk chunk(save, SolutionChunk::XrefIndex);
        diWriteValue(save, xrefIndex);
    }
    DiSaveChunk chunk(save, SolutionChunk::XrefName);
    const IOResult r = save->WriteCString(node ? node->GetName() : "");
    if (r != IO_OK) throwIOError(std::uint32_t(r));
}

} // namespace

// Deleting needs the complete PostLoad type, which is known in this file.
void RadiositySolution::PostLoadDeleter::operator()(PostLoad* postLoad) const { delete postLoad; }

// ---------------------------------------------------------------- save

IOResult RadiositySolution::Save(ISave* save) {
    LkRecLockGuard guard(_lock);
    // The engine's save takes no lock: a running job would change what it reads.
    if (_running.load()) StopSolve();
    // Needed besides the stop request: the members below are read once the job is idle.
    WaitForIdle();
    using namespace SolutionChunk;
    // Two conditions decide what is written. Outside a full save only the version, the display
    // marker, the scales and the meshing record go out. The scene, the engine and the node records
    // also need _processInRenderOnly to be off.
    const bool full = save->SaveMode() == STREAM_MODE_FULL;
    const bool solving = !_processInRenderOnly;
    try {
        // The geometry goes into the file only if the meshing uses a shooting mesh or the
        // preference asks for it.
        if (full && solving && !_scene.isNull() &&
            (_meshing.usesShootingMesh() || GetRadiosityPreference(RADIOSITY_PREF_SAVE_GEOMETRY))) {
            DiSaveChunk chunk(save, Scene);
            TovPersistenceContext context;
            context.environment = nullptr;
            // The extra reference keeps the scene alive until its save is done.
            RCShdPtr<SdScene> scene = _scene;
            nested([&] { SdSceneBuilder::saveScene(context, *scene, save); });
        }
        {
            // Has to come before the Steps chunk, since Load interprets the counters by the
            // version it has read so far.
            DiSaveChunk chunk(save, Version);
            diWriteValue(save, kFormatVersion);
        }
        XrefHierarchy xref(*this, save, GetCOREInterface()->GetRootNode());
        if (full) {
            // Built before the engine and the node records are written, because both use it: the
            // engine takes the table and writeXrefName gets its indices from it.
            xref.Build();
            if (xref.GetCount() > 0) {
                DiSaveChunk chunk(save, XrefChunk::Table);
                const IOResult r = xref.Save();
                if (r != IO_OK) throwIOError(std::uint32_t(r));
            }
        }
        if (full && solving) {
            DiSaveChunk chunk(save, Engine);
            RCShdPtr<TovEngine> engine = _engine;
            nested([&] { engine->save(save, &xref); });
        }
        if (full) {
            DiSaveChunk chunk(save, Validity);
            SdRecordWriter w;
            // Load reads these fields one by one in this order: 8 bytes of validity, 1 of flags,
            // three switches of 1 byte and 4 of time, 16 in all.
            w.put(std::int32_t(_validity.Start())).put(std::int32_t(_validity.End())).put(_invalidFlags)
                .put(std::uint8_t(_lightsUseExposure)).put(std::uint8_t(_hasDeferredLights))
                .put(std::uint8_t(_unitsDependent)).put(std::int32_t(_solutionTime));
            w.write(save);
        }
        if (full && solving) {
            for (const auto& entry : _objectRecords) {
                INode* const node = entry.first;
                const ObjectRecord& record = entry.second;
                // Each record gets its own container, so the light paint and the xref name stay
                // tied to it without any index. The record chunk is closed in its own scope to
                // keep the others beside it.
                DiSaveChunk container(save, ObjectContainer);
                {
                    DiSaveChunk chunk(save, Object34);
                    writeObjectRecord(save, record, save->GetRefID(node));
                }
                // Light paint lives on the scene object, so a record without one writes none.
                if (record.sceneObject) {
                    DiSaveChunk chunk(save, LightPaint);
                    nested([&] { record.sceneObject->saveLightPaint(save); });
                }
                writeXrefName(save, node, xref.IndexOfNode(node));
            }
        }
        if (full) {
            DiSaveChunk chunk(save, Steps);
            SdRecordWriter w;
            // New counters may only be added at the end, together with a higher kFormatVersion, as
            // Load reads them by version.
            w.put(std::int32_t(_nbGatherStepsDone.load())).put(std::int32_t(_nbObjectRefineStepsDone.load()))
                .put(std::int32_t(_nbSavedStepsDone.load()));
            w.write(save);
        }
        if (full && solving) {
            for (const auto& [node, record] : _lightRecords) {
                DiSaveChunk container(save, LightContainer);
                {
                    DiSaveChunk chunk(save, Light21);
                    writeLightRecord(save, record, save->GetRefID(node));
                }
                writeXrefName(save, node, xref.IndexOfNode(node));
            }
        }
        // The chunk is empty and its presence is the value; it is opened and closed by this one
        // statement.
        if (_displayCallbackActive) DiSaveChunk chunk(save, DisplayActive);
        if (full) {
            if (!_hiddenNodes.empty()) {
                { DiSaveChunk chunk(save, HiddenLightFree); }
                DiSaveChunk chunk(save, Hidden);
                // The count comes first because Load checks it against the chunk's length before
                // it allocates.
                diWriteValue(save, std::int32_t(_hiddenNodes.size()));
                for (INode* node : _hiddenNodes) diWriteValue(save, std::int32_t(save->GetRefID(node)));
            }
            {
                DiSaveChunk chunk(save, Convergence);
                diWriteValue(save, _convergence.load());
            }
            {
                DiSaveChunk chunk(save, ExtraLights);
                diWriteValue(save, _nbExtraLightObjects);
            }
        }
        {
            DiSaveChunk chunk(save, Scales);
            // A failure of the unit scale is held back so that the exposure scale is still
            // attempted, then raised. If the second write fails too, its code is the one reported.
            IOResult first = IO_OK;
            try {
                diWriteValue(save, _unitScale);
            } catch (const IOErrorEx& e) {
                first = IOResult(e.getCode());
            }
            diWriteValue(save, _exposureScale);
            if (first != IO_OK) throwIOError(std::uint32_t(first));
        }
        if (full && !_propertyChanges.empty()) {
            DiSaveChunk chunk(save, PropertyChanges);
            diWriteValue(save, std::int32_t(_propertyChanges.size()));
            for (const auto& [node, flags] : _propertyChanges) {
                // Each entry takes 12 bytes, 4 for the id and 8 for the flags, which is the entry
                // size Load gives to readCount.
                SdRecordWriter w;
                // The flags are kept as a 64-bit field; the upper half is zero.
                w.put(std::int32_t(save->GetRefID(node))).put(std::uint64_t(flags));
                w.write(save);
            }
        }
        {
            // Written in every save mode, and always in the newest form.
            DiSaveChunk chunk(save, Meshing5);
            if (const IOResult r = _meshing.Save(save); r != IO_OK) throwIOError(std::uint32_t(r));
        }
    } catch (const IOErrorEx& e) {
        // A code of 0 would look like success to the host, so it is turned into IO_ERROR.
        return e.getCode() != 0 ? IOResult(e.getCode()) : IO_ERROR;
    } catch (const std::exception&) {
        return IO_ERROR;
    }
    return IO_OK;
}

// ---------------------------------------------------------------- load

namespace {

// The engine's load asks the stream to patch its node table once every node
// exists, which is after the file. An engine read from a stream is kept
// alive until then, also when the load failed or a second load replaced
// it; the stream's post-load call lets it go.
class LoadedEngineKeeper : public PostLoadCallback {
public:
    static void keep(ILoad* load, const RCShdPtr<TovEngine>& engine) {
        LoadedEngineKeeper* keeper;
        {
            std::lock_guard<std::mutex> guard(lock());
            // There is one keeper per stream: a later engine from the same stream joins the list
            // of the existing one.
            auto [it, inserted] = registry().try_emplace(load, nullptr);
            if (inserted) it->second = new LoadedEngineKeeper(load);
            keeper = it->second;
            keeper->_engines.push_back(engine);
        }
        load->RegisterPostLoadCallback(keeper);
    }
    void Proc(ILoad*) override {
        {
            std::lock_guard<std::mutex> guard(lock());
            // The entry goes before the keeper does, so a later stream at the same address gets a
            // new keeper, not a dangling pointer.
            registry().erase(_load);
        }
        // Drops the engine references. This happens outside the lock, so no engine is destroyed
        // while the mutex is held.
        delete this;
    }
    // After every other post-load call.
    int Priority() override { return 1000; }

private:
    // Private, so that keepers are made by keep alone and always on the heap, as the delete in
    // Proc requires.
    explicit LoadedEngineKeeper(ILoad* load) : _load(load) {}
    static std::mutex& lock() {
        // Like the registry, the mutex is not destroyed at exit, so a late call still finds it
        // usable.
        static std::mutex* m = new std::mutex;
        return *m;
    }
    static std::unordered_map<ILoad*, LoadedEngineKeeper*>& registry() {
        // Never destroyed: keepers of streams that never finished stay reachable.
        static auto* keepers = new std::unordered_map<ILoad*, LoadedEngineKeeper*>;
        return *keepers;
    }

    ILoad* _load;
    std::vector<RCShdPtr<TovEngine>> _engines;
};

// Reads the sub-chunks of one record container; false when it held no
// record chunk.
template <class Record, class IsForm>
bool readContainer(ILoad* load, Record& record, IsForm isForm, bool* sawForm, bool objects) {
    using namespace SolutionChunk;
    while (diOpenNextChunk(load)) {
        DiLoadChunk sub(load);
        const USHORT id = sub.id();
        // The caller's test decides which forms count, so a record form that does not belong in
        // this container is passed over like any unknown chunk.
        if (isForm(id)) {
            // The choice is made at compile time, because each reader accepts just one of the two
            // record types.
            if constexpr (std::is_same_v<Record, LoadedObjectRecord>)
                readObjectRecord(load, id, record);
            else
                readLightRecord(load, id, record);
            *sawForm = true;
        } else if (id == XrefIndex) {
            record.xrefIndex = readValue<std::int32_t>(load);
        } else if (id == XrefName) {
            record.name = readChunkName(load);
        } else if (id == LightPaint && objects) {
            if constexpr (std::is_same_v<Record, LoadedObjectRecord>)
                nested([&] { SdLightPaint::load(record.lightPaint, load); });
        }
        sub.close();
    }
    return *sawForm;
}

} // namespace

IOResult RadiositySolution::Load(RadiosityEffectLink* effect, ILoad* load) {
    using namespace SolutionChunk;
    LkRecLockGuard guard(_lock);
    // Whatever an earlier load left waiting is dropped before the solution it refers to is reset.
    _pendingPostLoad.reset();
    PostLoadPtr postLoad(new PostLoad(effect, this));

    Reset(effect, true, false);
    // A default for files whose validity chunk holds no time; the Validity2 and Validity forms
    // replace it.
    _solutionTime = GetCOREInterface()->GetTime();
    _intersector = RCShdPtr<Intersector<SdScene, SdReject>>();
    _validity = NEVER;
    _invalidFlags = 0;
    // Stays true unless object records turn up in a container or in one of the forms up to 12
    // bytes, or lights in the 8-byte forms. Object20 tables, later light tables and light
    // containers leave it alone.
    _loadedPending = true;
    RCShdPtr<TovEngine> engine;
    std::int32_t version = 0;
    SdEnvironment* loadedEnvironment = nullptr;

    auto makeEngine = [&] {
        if (engine.isNull()) engine = TovEngine::create();
        // The keeper gets the engine before anything is read into it, so an engine whose load
        // fails halfway still lives until the stream's post-load call.
        LoadedEngineKeeper::keep(load, engine);
    };

    try {
        while (diOpenNextChunk(load)) {
            DiLoadChunk chunk(load);
            const USHORT id = chunk.id();
            switch (id) {
            case LegacyEngine: {
                makeEngine();
                bool bad = false;
                nested([&] {
                    QORIStreamBuf buffer(load);
                    std::istream in(&buffer);
                    engine->readXml(in, false);
                    // A standard stream catches exceptions from its buffer and sets the bad bit,
                    // so a read error may show up here and not as an exception.
                    bad = in.bad();
                });
                if (bad) badData();
                break;
            }
            case OldObjects:
            case Objects8:
            case Objects12:
            case Object20: {
                // This form identifies nodes by something other than reference ids, which the
                // post-load has to know. The layout is that of Objects8.
                if (id == OldObjects) postLoad->objectIdsAreRefIds = false;
                const ULONGLONG size = id == Objects12 ? 12 : id == Object20 ? 20 : 8;
                // These tables store no count, so it follows from the length: 60 bytes of Object20
                // give 3 records. A remainder shorter than one record is not read.
                const ULONGLONG count = chunk.length() / size;
                if (id != Object20) _loadedPending = false;
                for (ULONGLONG i = 0; i < count; ++i) {
                    postLoad->objectRecords.emplace_back();
                    readObjectRecord(load, id == OldObjects ? Objects8 : id, postLoad->objectRecords.back());
                }
                break;
            }
            case DisplayActive:
                postLoad->displayActive = true;
                break;
            case OldLights:
            case Lights8:
            case Lights16:
            case Lights20:
            case Light19: {
                // As with OldObjects, the ids are not reference ids, while the layout equals the
                // 8-byte form.
                if (id == OldLights) postLoad->lightIdsAreRefIds = false;
                const ULONGLONG size = id == Lights16 ? 16 : id == Lights20 ? 20 : id == Light19 ? 19 : 8;
                const ULONGLONG count = chunk.length() / size;
                if (id == OldLights || id == Lights8) _loadedPending = false;
                for (ULONGLONG i = 0; i < count; ++i) {
                    postLoad->lightRecords.emplace_back();
                    readLightRecord(load, id == OldLights ? Lights8 : id, postLoad->lightRecords.back());
                }
                break;
            }
            case Steps:
                // Relies on the Version chunk having been read already; without one the version is
                // 0 and just the first counter is taken.
                _nbGatherStepsDone.store(std::uint32_t(readValue<std::int32_t>(load)));
                if (version >= 1) _nbObjectRefineStepsDone.store(std::uint32_t(readValue<std::int32_t>(load)));
                if (version >= 2) _nbSavedStepsDone.store(std::uint32_t(readValue<std::int32_t>(load)));
                break;
            case Version:
                version = readValue<std::int32_t>(load);
                break;
            case Hidden: {
                const std::int32_t n = readCount(load, chunk.length(), 4);
                postLoad->hiddenIds.assign(std::size_t(n), -1);
                // The list is filled from the back, so the first id in the file ends up last.
                for (std::int32_t i = n - 1; i >= 0; --i) postLoad->hiddenIds[std::size_t(i)] = readValue<std::int32_t>(load);
                break;
            }
            case Convergence:
                _convergence.store(readValue<float>(load));
                postLoad->convergencePresent = true;
                break;
            case Scales:
                _unitScale = readValue<float>(load);
                _exposureScale = readValue<float>(load);
                break;
            case PropertyChanges: {
                // Entries are 12 bytes, so a chunk of 28 bytes holds at most 2. As with the hidden
                // ids, the list is filled from the back.
                const std::int32_t n = readCount(load, chunk.length(), 12);
                postLoad->propertyChanges.assign(std::size_t(n), {-1, 0});
                for (std::int32_t i = n - 1; i >= 0; --i) {
                    SdRecordReader r(load, 12);
                    const std::int32_t node = r.get<std::int32_t>();
                    const std::uint64_t flags = r.get<std::uint64_t>() & kPropertyChangeMask;
                    postLoad->propertyChanges[std::size_t(i)] = {node, flags};
                }
                break;
            }
            case Meshing1:
            case Meshing2:
            case Meshing3:
            case Meshing4:
            case Meshing5: {
                // The chunk id alone carries the record's version, so a new version needs a new id
                // here and in the case labels.
                const int v = id == Meshing1 ? 1 : id == Meshing2 ? 2 : id == Meshing3 ? 3 : id == Meshing4 ? 4 : 5;
                if (const IOResult r = _meshing.Load(load, v); r != IO_OK) throwIOError(std::uint32_t(r));
                postLoad->meshingVersion = v;
                break;
            }
            case Engine:
                makeEngine();
                nested([&] { engine->load(load, false); });
                break;
            case OldScene:
            case Scene: {
                // A scene that does not load is rebuilt from the host scene
                // after the file is open; the load goes on without it.
                TovPersistenceContext context;
                context.environment = nullptr;
                std::vector<std::pair<std::uint32_t, std::int32_t>> nodeIds;
                context.loadedNodeIds = &nodeIds;
                auto builder = std::make_unique<SdSceneBuilder>(false);
                // The result is reset before the attempt, so a scene from an earlier chunk is not
                // taken for this one if the load throws.
                postLoad->sceneLoaded = false;
                postLoad->sceneBuilder.reset();
                try {
                    builder->loadScene(context, load);
                    // Handed over only once loadScene has returned, so the post-load does not
                    // receive a partly read builder.
                    postLoad->sceneBuilder = std::move(builder);
                    postLoad->sceneObjectNodes = std::move(nodeIds);
                    postLoad->sceneLoaded = true;
                    loadedEnvironment = context.environment;
                } catch (const std::exception&) {
                    postLoad->sceneLoaded = false;
                }
                break;
            }
            case Validity1:
            case Validity2:
            case Validity: {
                // All three forms share the start, the end and the three switches. The flags byte
                // exists only in Validity and the time only from Validity2 on, so the reads must
                // keep this order.
                const std::int32_t start = readValue<std::int32_t>(load);
                const std::int32_t end = readValue<std::int32_t>(load);
                _validity = Interval(start, end);
                _invalidFlags = 0;
                if (id == Validity) _invalidFlags = readValue<std::uint8_t>(load);
                _lightsUseExposure = readValue<std::uint8_t>(load) != 0;
                _hasDeferredLights = readValue<std::uint8_t>(load) != 0;
                _unitsDependent = readValue<std::uint8_t>(load) != 0;
                if (id != Validity1) _solutionTime = readValue<std::int32_t>(load);
                break;
            }
            case ExtraLights:
                _nbExtraLightObjects = readValue<std::int32_t>(load);
                break;
            case ObjectContainer: {
                // The record is filled in place at the end of the list. It is taken off again when
                // reading throws or when the container held no record chunk, so an xref name alone
                // does not leave an entry.
                postLoad->objectRecords.emplace_back();
                bool sawForm = false;
                try {
                    readContainer(load, postLoad->objectRecords.back(),
                                  [](USHORT f) { return f == Object20 || f == Object21 || f == Object34; }, &sawForm,
                                  true);
                } catch (...) {
                    postLoad->objectRecords.pop_back();
                    throw;
                }
                if (sawForm) _loadedPending = false;
                else postLoad->objectRecords.pop_back();
                break;
            }
            case LightContainer: {
                // Works like the object container, except that it accepts Light19 and Light21,
                // ignores light paint and does not change _loadedPending.
                postLoad->lightRecords.emplace_back();
                bool sawForm = false;
                try {
                    readContainer(load, postLoad->lightRecords.back(),
                                  [](USHORT f) { return f == Light19 || f == Light21; }, &sawForm, false);
                } catch (...) {
                    postLoad->lightRecords.pop_back();
                    throw;
                }
                if (!sawForm) postLoad->lightRecords.pop_back();
                break;
            }
            case XrefChunk::Table:
                XrefHierarchy::Load(postLoad->xref, load);
                break;
            case HiddenLightFree:
                postLoad->hiddenMayHoldLights = false;
                break;
            default:
                break;
            }
            // Every case leaves the switch by break or by an exception, so each chunk that was
            // read normally is closed here.
            chunk.close();
        }
    } catch (const std::exception& e) {
        // Errors that are not IOErrorEx, and those with code 0, are reported as IO_ERROR. Values
        // already read into members are not rolled back; the new engine and the post-load are
        // dropped, though the keeper still holds a reference to the engine.
        const IOErrorEx* io = dynamic_cast<const IOErrorEx*>(&e);
        const IOResult result = io && io->getCode() != 0 ? IOResult(io->getCode()) : IO_ERROR;
        engine = RCShdPtr<TovEngine>();
        postLoad.reset();
        _processState.store(Idle);
        return result;
    }

    // Records mean nothing without an engine, so if the file held no engine chunk the post-load is
    // discarded and the load still succeeds.
    if (!engine.isNull()) {
        // Unless the meshing uses a shooting mesh, the environment is put into mode 0; one already
        // at 0 is left alone.
        if (loadedEnvironment && !_meshing.usesShootingMesh())
            if (loadedEnvironment->getMode()) loadedEnvironment->setMode(0);
        postLoad->loadedEnvironment = loadedEnvironment;
        // Ownership moves to the member first, so the post-load outlives this call, and the
        // registration has to go through the member because the local pointer is empty after the
        // move.
        _pendingPostLoad = std::move(postLoad);
        _pendingPostLoad->RegisterWith(load);
        // The scene stays empty for now: a loaded one waits in the post-load's builder until the
        // host nodes exist.
        _scene = RCShdPtr<SdScene>();
        _engine = engine;
    } else {
        postLoad.reset();
    }
    _processState.store(Idle);
    return IO_OK;
}

} // namespace Xo
