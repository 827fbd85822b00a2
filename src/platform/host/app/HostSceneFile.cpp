/*
 * Saves an imported scene to a chunk file and rebuilds it from one. The file embeds the scene's
 * source text and the files its import read. Opening imports that text again and then lays the
 * saved meshes, transforms, time, block values and effect over the result. Saved parts refer to
 * nodes by position in a depth-first walk, and objects are registered in ReferenceOrder, so both
 * sides rely on the second import giving the same sequence. The reader takes chunks as they come,
 * but the version must be first and the source must precede nodes and effect. Failures throw
 * HostSceneFileError, or SceneImportError when the scene file itself cannot be read.
 */
#include "platform/host/app/HostSceneFile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "dll/tov/TOVRadiosityObject.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/HostChunkFormats.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/ParamBlockDesc2.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"

namespace {

// Nesting: kFile holds kVersion, kSource (name, folder, text, one kSourceFile per file), kNodes
// (one kNode per mesh, with index, mesh and transform), kTime and, when an effect is saved,
// kBlocks and kEffect. After the version, the readers close ids they don't know without reading
// them, so a renumbered chunk would mostly be ignored in existing files instead of being reported.
constexpr USHORT kFile = 0x5300, kVersion = 0x5301, kSource = 0x5302, kSourceName = 0x5303,
                 kSourceFolder = 0x5304, kSourceText = 0x5305, kSourceFile = 0x5306, kFileName = 0x5307,
                 kFileContent = 0x5308, kNodes = 0x5310, kNode = 0x5311, kNodeIndex = 0x5312, kNodeMesh = 0x5313,
                 kNodeTM = 0x5314, kTime = 0x5320, kEffect = 0x5330, kBlocks = 0x5331, kBlock = 0x5332,
                 kBlockId = 0x5333, kBlockValues = 0x5334;
// Compared for equality on reading, so raising it makes files saved before unreadable.
constexpr std::uint32_t kFileVersion = 1;
// Checked before each embedded file is read: 4096 are accepted and one more entry fails.
constexpr std::size_t kMaxEmbeddedFiles = 4096;

// Files read from disk, each recorded as the import reads it.
class RecordingSceneFiles : public SceneFiles {
public:
    // Keeps a reference to source, which must outlive this object. The import fills source.files
    // through it.
    RecordingSceneFiles(std::string folder, SceneSource& source) : _disk(std::move(folder)), _source(source) {}
    std::string resolve(const std::string& name) const override { return _disk.resolve(name); }
    std::optional<std::string> read(const std::string& name, std::size_t maxBytes, std::string& error) const override
    {
        // A failed read records nothing. A second read of the same name replaces the first
        // content, so each name is embedded once.
        std::optional<std::string> text = _disk.read(name, maxBytes, error);
        if (text)
            _source.files[name] = *text;
        return text;
    }
    // An existence test is not recorded; a file gets embedded when its content is read.
    bool exists(const std::string& name, std::string& error) const override { return _disk.exists(name, error); }

private:
    DiskSceneFiles _disk;
    SceneSource& _source;
};

// The recorded files first; other names (webs, opened by path later) from
// the scene's folder.
class StoredSceneFiles : public SceneFiles {
public:
    // Holds the source by reference, so it has to be used while that source is alive and unmoved.
    explicit StoredSceneFiles(const SceneSource& source) : _disk(source.folder), _source(source) {}
    std::string resolve(const std::string& name) const override { return _disk.resolve(name); }
    std::optional<std::string> read(const std::string& name, std::size_t maxBytes, std::string& error) const override
    {
        // The key is the name exactly as the import asked for it, not the resolved path, matching
        // what RecordingSceneFiles stored.
        const auto found = _source.files.find(name);
        if (found == _source.files.end())
            return _disk.read(name, maxBytes, error);
        // The caller's limit holds for embedded content as it does for disk files; content of
        // exactly maxBytes still passes.
        if (found->second.size() > maxBytes) {
            error = "too large";
            return std::nullopt;
        }
        return found->second;
    }
    bool exists(const std::string& name, std::string& error) const override
    {
        return _source.files.count(name) || _disk.exists(name, error);
    }

private:
    DiskSceneFiles _disk;
    const SceneSource& _source;
};

// Visits parents before their children and leaves out the node it is given. A root with children A
// and B, where A has a child A1, is visited as A, A1, B. A null node visits nothing.
void forEachNode(INode* node, const std::function<void(INode*)>& visit)
{
    for (int i = 0; node && i < node->NumberOfChildren(); ++i) {
        INode* child = node->GetChildNode(i);
        visit(child);
        forEachNode(child, visit);
    }
}

// A node's position in this list is its saved index, so changing the walk would attach stored
// meshes to other nodes in existing files.
std::vector<INode*> nodesInOrder(const ImportedScene& scene)
{
    std::vector<INode*> nodes;
    forEachNode(scene.root.get(), [&](INode* n) { nodes.push_back(n); });
    return nodes;
}

// ---- writing

void check(IOResult r, const std::string& path, const char* what)
{
    if (r != IO_OK)
        throw HostSceneFileError(path, 0, std::string("cannot write ") + what);
}

// Writes one complete chunk. The path serves error messages only; nothing goes to disk until
// SaveHostScene calls writeFile.
void writeBytes(ChunkSaver& s, USHORT id, const void* data, std::size_t n, const std::string& path)
{
    s.BeginChunk(id);
    ULONG written = 0;
    // The length passed to Write is a 32-bit ULONG, so a larger size would be cut short by the
    // cast.
    if (n > 0xffffffffu)
        throw HostSceneFileError(path, 0, "a part of the scene is too large to save");
    if (n)
        check(s.Write(data, ULONG(n), &written), path, "the scene");
    // With n of 0 no Write is made and written is still 0, so an empty text becomes a chunk
    // without payload.
    if (written != n)
        throw HostSceneFileError(path, 0, "short write");
    s.EndChunk();
}

// No terminator is stored; the reader takes the length from the chunk, so embedded zero bytes
// survive.
void writeText(ChunkSaver& s, USHORT id, const std::string& text, const std::string& path)
{
    writeBytes(s, id, text.data(), text.size(), path);
}

// ---- reading

class Reader {
public:
    // Wraps a loader owned by the caller and turns its result codes into exceptions that carry the
    // path and the position in the file. Each successful open() must be paired with a close()
    // before the next sibling can be opened.
    Reader(ChunkLoader& l, std::string path) : _l(l), _path(std::move(path)) {}

    [[noreturn]] void fail(const std::string& message) const
    {
        throw HostSceneFileError(_path, _l.position(), message);
    }
    // The next chunk of the level; false at its end.
    bool open()
    {
        // IO_END is the normal end of the enclosing chunk and ends the callers' loops; any other
        // result than IO_OK means damaged data.
        const IOResult r = _l.OpenChunk();
        if (r == IO_END)
            return false;
        if (r != IO_OK)
            fail("malformed chunk");
        return true;
    }
    // Also called for chunks whose content was not read, which is how unknown ids are passed over.
    void close()
    {
        if (_l.CloseChunk() != IO_OK)
            fail("malformed chunk");
    }
    // Returns the current chunk's whole payload. The limit is tested before the string is
    // allocated, so a damaged length cannot cause a huge allocation.
    std::string bytes(std::size_t limit)
    {
        const ULONGLONG n = _l.CurChunkLength();
        if (n > limit)
            fail("a text of " + std::to_string(n) + " bytes is too long");
        std::string s(std::size_t(n), '\0');
        ULONG read = 0;
        if (n && (_l.Read(s.data(), ULONG(n), &read) != IO_OK || read != n))
            fail("short read");
        return s;
    }
    // Copies raw bytes into T, so T must be trivially copyable and have the same layout as the
    // value written. A chunk of any other size than sizeof(T) is refused.
    template <class T> T value()
    {
        T v{};
        ULONG read = 0;
        if (_l.CurChunkLength() != sizeof(T) || _l.Read(&v, ULONG(sizeof(T)), &read) != IO_OK || read != sizeof(T))
            fail("a value chunk has the wrong size");
        return v;
    }
    ChunkLoader& loader() { return _l; }

private:
    ChunkLoader& _l;
    std::string _path;
};

// One stored parameter value: id, 0 integer or 1 float, the value's bits.
struct SavedValue {
    // Records go to the file as raw memory, so the order and widths of these fields are part of
    // the file format.
    std::int32_t id;
    std::uint8_t kind;
    // Explicit padding, written as zeros, so that no indeterminate bytes reach the file.
    std::uint8_t pad[3];
    // The value's 32-bit pattern, copied with memcpy both ways so that floats come back exactly:
    // 1.0f is kept as 0x3f800000.
    std::uint32_t bits;
};
// 4 + 1 + 3 + 4 bytes. A different size would shift every record after the first.
static_assert(sizeof(SavedValue) == 12);
// Limits the payload readBlocks accepts for one block to 1024 * 12 = 12288 bytes.
constexpr std::size_t kMaxSavedValues = 1024;

// Lists the effect's references that are parameter blocks with a descriptor; callers use GetDesc()
// without a null check because of that. A null effect gives an empty list.
std::vector<IParamBlock2*> effectBlocks(RadiosityEffect* effect)
{
    std::vector<IParamBlock2*> blocks;
    for (int i = 0; effect && i < effect->NumRefs(); ++i)
        if (auto* block = dynamic_cast<IParamBlock2*>(effect->GetReference(i)))
            if (block->GetDesc())
                blocks.push_back(block);
    return blocks;
}

void writeBlocks(ChunkSaver& s, RadiosityEffect* effect, TimeValue t, const std::string& path)
{
    s.BeginChunk(kBlocks);
    for (IParamBlock2* block : effectBlocks(effect)) {
        std::vector<SavedValue> values;
        const ParamBlockDesc2& desc = *block->GetDesc();
        for (int i = 0; i < desc.Count(); ++i) {
            const ParamDef& def = desc.GetParamDefByIndex(i);
            // The record holds only numbers. readBlocks refuses reference and transient
            // parameters, so writing one here would make the file fail to open.
            if (def.IsReferenceType() || def.IsTransient())
                continue;
            SavedValue v{def.id, 0, {0, 0, 0}, 0};
            Interval valid = FOREVER;
            if (def.IsFloatType()) {
                float f = 0.0f;
                // A value that cannot be got is left out, and the parameter then keeps the value
                // the effect has when the file is opened.
                if (!block->GetValue(def.id, t, f, valid))
                    continue;
                v.kind = 1;
                std::memcpy(&v.bits, &f, 4);
            } else {
                int n = 0;
                if (!block->GetValue(def.id, t, n, valid))
                    continue;
                std::memcpy(&v.bits, &n, 4);
            }
            values.push_back(v);
        }
        s.BeginChunk(kBlock);
        const std::int32_t id = block->ID();
        writeBytes(s, kBlockId, &id, sizeof(id), path);
        // A block with no values still gets this chunk, empty, which reads back as zero records.
        writeBytes(s, kBlockValues, values.data(), values.size() * sizeof(SavedValue), path);
        s.EndChunk();
    }
    s.EndChunk();
}

// One kNode as read. Nodes are gathered first and applied to the scene by ReadHostScene.
struct SavedNode {
    std::uint32_t index = 0;
    Mesh mesh;
    Matrix3 tm;
};

// Expects kSource to be open and reads its children. Name and folder may be absent, but the text
// is required because the scene is imported from it.
void readSource(Reader& r, SceneSource& source)
{
    bool hasText = false;
    while (r.open()) {
        switch (r.loader().CurChunkID()) {
        case kSourceName: source.fileName = r.bytes(4096); break;
        case kSourceFolder: source.folder = r.bytes(4096); break;
        case kSourceText:
            source.text = r.bytes(kMaxSceneFileBytes);
            hasText = true;
            break;
        case kSourceFile: {
            if (source.files.size() >= kMaxEmbeddedFiles)
                r.fail("too many embedded files");
            std::string name, content;
            // Presence is tracked apart from the strings, since an embedded file may rightly be
            // empty.
            bool hasName = false, hasContent = false;
            while (r.open()) {
                if (r.loader().CurChunkID() == kFileName) {
                    name = r.bytes(4096);
                    hasName = true;
                } else if (r.loader().CurChunkID() == kFileContent) {
                    content = r.bytes(kMaxObjFileBytes);
                    hasContent = true;
                }
                r.close();
            }
            if (!hasName || !hasContent)
                r.fail("an embedded file lacks its name or content");
            // Where a name occurs twice, the later content is kept.
            source.files[name] = std::move(content);
            break;
        }
        default: break;
        }
        r.close();
    }
    if (!hasText)
        r.fail("the scene's source has no text");
}

// maxNodes is the node count of the scene just imported from the source. It bounds both the number
// of records and their indices: with 3 nodes, at most three records and indices 0 to 2 are
// accepted.
void readNodes(Reader& r, std::vector<SavedNode>& nodes, std::size_t maxNodes)
{
    while (r.open()) {
        if (r.loader().CurChunkID() == kNode) {
            if (nodes.size() >= maxNodes)
                r.fail("more saved meshes than the scene has nodes");
            SavedNode node;
            bool hasIndex = false, hasMesh = false, hasTM = false;
            while (r.open()) {
                switch (r.loader().CurChunkID()) {
                case kNodeIndex:
                    node.index = r.value<std::uint32_t>();
                    // ReadHostScene uses the index to subscript its node list directly, so the
                    // range has to be settled here.
                    if (node.index >= maxNodes)
                        r.fail("node index " + std::to_string(node.index) + " is outside the scene's " +
                               std::to_string(maxNodes) + " nodes");
                    hasIndex = true;
                    break;
                case kNodeMesh:
                    if (LoadMeshChunk(&r.loader(), node.mesh) != IO_OK)
                        r.fail("a saved mesh cannot be read");
                    hasMesh = true;
                    break;
                case kNodeTM:
                    if (LoadMatrix3Chunk(&r.loader(), node.tm) != IO_OK)
                        r.fail("a saved transform cannot be read");
                    hasTM = true;
                    break;
                default: break;
                }
                r.close();
            }
            // A half-filled record would otherwise overwrite the imported geometry with an empty
            // mesh or a default transform.
            if (!hasIndex || !hasMesh || !hasTM)
                r.fail("a saved node lacks its index, mesh or transform");
            nodes.push_back(std::move(node));
        }
        r.close();
    }
}

// Sets the stored values in the effect's blocks; a block or parameter the
// effect does not have, or of another kind, is an error.
void readBlocks(Reader& r, RadiosityEffect* effect)
{
    // With a null effect the list is empty, yet the chunks are still walked and their sizes
    // checked; the values are then dropped.
    const std::vector<IParamBlock2*> blocks = effectBlocks(effect);
    // Values are set at the host's current time. SaveHostScene writes kTime ahead of kBlocks, so
    // this is by then the saved time at which the values were taken.
    const TimeValue t = GetCOREInterface()->GetTime();
    while (r.open()) {
        if (r.loader().CurChunkID() == kBlock) {
            // Optional, because 0 could be a real id and must differ from a missing one. Id and
            // values are collected first, so they may come in either order.
            std::optional<std::int32_t> id;
            std::vector<SavedValue> values;
            while (r.open()) {
                if (r.loader().CurChunkID() == kBlockId) {
                    id = r.value<std::int32_t>();
                } else if (r.loader().CurChunkID() == kBlockValues) {
                    const std::string bytes = r.bytes(kMaxSavedValues * sizeof(SavedValue));
                    // The payload must be whole 12-byte records: 24 bytes give two values, 30
                    // bytes are an error.
                    if (bytes.size() % sizeof(SavedValue) != 0)
                        r.fail("parameter values of a broken size");
                    values.resize(bytes.size() / sizeof(SavedValue));
                    if (!bytes.empty())
                        std::memcpy(values.data(), bytes.data(), bytes.size());
                }
                r.close();
            }
            if (!id)
                r.fail("a parameter block without its id");
            const auto found = std::find_if(blocks.begin(), blocks.end(),
                                            [&](IParamBlock2* b) { return b->ID() == BlockID(*id); });
            // Without an effect found is the end iterator, and the loop below stops before using
            // it.
            if (effect && found == blocks.end())
                r.fail("the effect has no parameter block " + std::to_string(*id));
            for (const SavedValue& v : values) {
                if (!effect)
                    break;
                const ParamDef* def = (*found)->GetDesc()->GetParamDef(ParamID(v.id));
                // The stored kind must be 0 or 1 and match the parameter's present type. A float's
                // bits set as an integer would give a meaningless number: 1.0f would become
                // 1065353216.
                if (!def || def->IsReferenceType() || def->IsTransient() || v.kind > 1 ||
                    (v.kind == 1) != def->IsFloatType())
                    r.fail("block " + std::to_string(*id) + " has no parameter " + std::to_string(v.id) +
                           " of that kind");
                bool stored = false;
                if (v.kind == 1) {
                    float f = 0.0f;
                    std::memcpy(&f, &v.bits, 4);
                    // NaN and infinity are refused before SetValue is called. Values handled
                    // earlier in the loop have already been set when this fails.
                    stored = std::isfinite(f) && (*found)->SetValue(ParamID(v.id), t, f);
                } else {
                    int n = 0;
                    std::memcpy(&n, &v.bits, 4);
                    stored = (*found)->SetValue(ParamID(v.id), t, n);
                }
                if (!stored)
                    r.fail("block " + std::to_string(*id) + " refused the value of parameter " +
                           std::to_string(v.id));
            }
        }
        r.close();
    }
}

} // namespace

// Errors on the saving side pass 0 as the offset; the reading side passes the loader's position.
HostSceneFileError::HostSceneFileError(const std::string& file, unsigned long long offset, const std::string& message)
    : std::runtime_error(file + ": offset " + std::to_string(offset) + ": " + message)
{
}

// Imports a scene from disk and fills source with what SaveHostScene needs to embed. Earlier
// contents of source are discarded, even if the import then fails.
ImportedScene ImportSceneRecorded(const std::string& path, SceneSource& source)
{
    source = SceneSource();
    source.fileName = std::filesystem::path(path).filename().string();
    std::error_code ec;
    // The folder is made absolute so that files not embedded can still be found when the saved
    // scene is opened from another working directory. If that fails, the parent path is kept as
    // given.
    const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(path).parent_path(), ec);
    source.folder = ec ? std::filesystem::path(path).parent_path().string() : folder.string();
    std::string error;
    const std::optional<std::string> text = ReadRegularFile(path, kMaxSceneFileBytes, error);
    if (!text)
        throw SceneImportError(path, 0, "cannot read the scene: " + error);
    source.text = *text;
    const RecordingSceneFiles files(source.folder, source);
    // The import reads its other files through this recorder, so source.files is complete only
    // once this call returns.
    ImportedScene scene = ImportSceneText(source.text, path, files);
    return scene;
}

// Gives each object one place in a sequence that saving and loading must share: node by node the
// node, its object, its material and sub-materials, then the scene's remaining materials. For
// nodes N1 and N2 sharing object O and material M with sub-material S, the result is N1, O, M, S,
// N2. Changing it breaks the references in existing files.
std::vector<ReferenceTarget*> ReferenceOrder(const ImportedScene& scene)
{
    std::vector<ReferenceTarget*> order;
    std::set<ReferenceTarget*> seen;
    auto add = [&](ReferenceTarget* t) {
        // Skips nulls and keeps the first position of an object met again.
        if (t && seen.insert(t).second)
            order.push_back(t);
    };
    std::function<void(Mtl*)> addMaterial = [&](Mtl* m) {
        // Tested before descending, so a shared material is expanded once and a cycle of
        // sub-materials ends.
        if (!m || seen.count(m))
            return;
        add(m);
        for (int i = 0; i < m->NumSubMtls(); ++i)
            addMaterial(m->GetSubMtl(i));
    };
    for (INode* node : nodesInOrder(scene)) {
        add(node);
        add(node->GetObjectRef());
        addMaterial(node->GetMtl());
    }
    // Materials that no node uses come last, so that they have a place in the sequence too.
    for (const auto& m : scene.materials)
        addMaterial(m.get());
    return order;
}

// Writes the chunks in the order ReadHostScene depends on. A null effect leaves out the block
// values and the effect chunk.
void SaveHostScene(const std::string& path, const ImportedScene& scene, const SceneSource& source,
                   Xo::TOVRadiosityObject* effect)
{
    ChunkSaver s;
    // Objects are registered by hand instead, before any chunk is written, so that their order is
    // exactly that of ReferenceOrder, from which the reader builds its table.
    s.setAutoRegister(false);
    for (ReferenceTarget* t : ReferenceOrder(scene))
        s.registerRefObject(t);
    s.BeginChunk(kFile);
    s.BeginChunk(kVersion);
    ULONG written = 0;
    check(s.Write(&kFileVersion, sizeof(kFileVersion), &written), path, "the version");
    s.EndChunk();

    s.BeginChunk(kSource);
    writeText(s, kSourceName, source.fileName, path);
    writeText(s, kSourceFolder, source.folder, path);
    writeText(s, kSourceText, source.text, path);
    for (const auto& [name, content] : source.files) {
        s.BeginChunk(kSourceFile);
        writeText(s, kFileName, name, path);
        writeText(s, kFileContent, content, path);
        s.EndChunk();
    }
    s.EndChunk();

    s.BeginChunk(kNodes);
    const std::vector<INode*> nodes = nodesInOrder(scene);
    const TimeValue t = GetCOREInterface()->GetTime();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Nodes with other objects are not stored and come back from the source text alone. The
        // index still counts them: a mesh, a camera and a mesh are saved as 0 and 2.
        auto* tri = dynamic_cast<TriObject*>(nodes[i]->GetObjectRef());
        if (!tri)
            continue;
        s.BeginChunk(kNode);
        const std::uint32_t index = std::uint32_t(i);
        writeBytes(s, kNodeIndex, &index, sizeof(index), path);
        s.BeginChunk(kNodeMesh);
        check(SaveMeshChunk(&s, tri->GetMesh()), path, "a mesh");
        s.EndChunk();
        s.BeginChunk(kNodeTM);
        check(SaveMatrix3Chunk(&s, nodes[i]->GetNodeTM(t)), path, "a transform");
        s.EndChunk();
        s.EndChunk();
    }
    s.EndChunk();

    // Written before the blocks, because readBlocks sets their values at the host's current time.
    const std::int32_t time = t;
    writeBytes(s, kTime, &time, sizeof(time), path);
    if (effect) {
        writeBlocks(s, effect, t, path);
        s.BeginChunk(kEffect);
        if (effect->Save(&s) != IO_OK)
            throw HostSceneFileError(path, 0, "the radiosity effect could not be saved");
        s.EndChunk();
    }
    s.EndChunk();
    // The saver is given the path only here, so an error thrown earlier leaves an existing file at
    // that path untouched.
    if (s.writeFile(path) != IO_OK)
        throw HostSceneFileError(path, 0, "cannot write the file");
}

// Reads the file into a loader and leaves the rest to ReadHostScene, which also accepts a loader
// filled in another way.
OpenedHostScene OpenHostScene(const std::string& path, Xo::TOVRadiosityObject* effect,
                              const std::function<void(ImportedScene&)>& install)
{
    ChunkLoader probe;
    if (probe.readFile(path) != IO_OK)
        throw HostSceneFileError(path, 0, "cannot read the file");
    return ReadHostScene(probe, path, effect, install);
}

// The callback install receives the scene after its saved meshes and transforms are in place. The
// scene is owned by the returned value. An exception does not undo an install, time or parameter
// change already made.
OpenedHostScene ReadHostScene(ChunkLoader& l, const std::string& path, Xo::TOVRadiosityObject* effect,
                              const std::function<void(ImportedScene&)>& install)
{
    Reader r(l, path);
    OpenedHostScene opened;
    // The id is looked at only after a chunk has been opened.
    if (!r.open() || l.CurChunkID() != kFile)
        r.fail("not a host scene file");
    bool hasVersion = false;
    std::vector<SavedNode> saved;
    while (r.open()) {
        const USHORT id = l.CurChunkID();
        if (id == kVersion) {
            if (r.value<std::uint32_t>() != kFileVersion)
                r.fail("a host scene file of another version");
            hasVersion = true;
        } else if (!hasVersion) {
            // Applies to unknown ids too, so no content is interpreted before the version is
            // known.
            r.fail("the file does not start with its version");
        } else if (id == kSource) {
            // A second source would replace the scene that meshes or the install callback may
            // already be tied to.
            if (opened.scene)
                r.fail("a second scene source");
            readSource(r, opened.source);
            const StoredSceneFiles files(opened.source);
            // Only a name for the import; the text comes from the chunk, so the original scene
            // file need not exist any more.
            const std::string name = (std::filesystem::path(opened.source.folder) / opened.source.fileName).string();
            opened.scene = std::make_unique<ImportedScene>(ImportSceneText(opened.source.text, name, files));
            // The saved block values stand for the scene's radiosity section.
            opened.scene->radiosity = nlohmann::json::object();
        } else if (id == kNodes) {
            if (!opened.scene)
                r.fail("saved meshes before the scene's source");
            readNodes(r, saved, nodesInOrder(*opened.scene).size());
            const std::vector<INode*> nodes = nodesInOrder(*opened.scene);
            for (SavedNode& n : saved) {
                // A mesh can only go into a triangle object. If the import gave this node another
                // kind of object, the file and the scene don't match.
                auto* tri = dynamic_cast<TriObject*>(nodes[n.index]->GetObjectRef());
                if (!tri)
                    r.fail("node " + std::to_string(n.index) + " has no mesh to take the saved one");
                tri->GetMesh() = std::move(n.mesh);
                nodes[n.index]->SetNodeTM(0, n.tm);
            }
            // In the order SaveHostScene writes, this comes before the time, the block values and
            // the effect, so those are applied with the scene installed.
            install(*opened.scene);
        } else if (id == kBlocks) {
            readBlocks(r, effect);
        } else if (id == kTime) {
            GetCOREInterface()->SetTime(r.value<std::int32_t>());
        } else if (id == kEffect) {
            if (!opened.scene)
                r.fail("the radiosity effect before the scene");
            // Rebuilds the sequence registered when saving, now with the newly imported objects.
            // It must be handed to the loader before the effect's Load, which reads from the same
            // loader.
            std::vector<void*> table;
            for (ReferenceTarget* t : ReferenceOrder(*opened.scene))
                table.push_back(t);
            l.setRefTable(std::move(table));
            if (effect && effect->Load(&l) != IO_OK)
                r.fail("the radiosity effect could not be loaded");
            opened.effectLoaded = true;
        }
        r.close();
    }
    r.close();
    if (!opened.scene)
        r.fail("the file holds no scene");
    // Runs after the outermost chunk is closed; until it succeeds the loaded objects' references
    // cannot be relied on.
    if (l.finish() != IO_OK)
        r.fail("the file's objects could not be bound");
    return opened;
}
