// Saved form of the base tables: first patches, host nodes, first twin
// patches and the xref records of objects whose node lives in an xref file.
#include <istream>
#include <locale>
#include <sstream>
#include <string>

#include "dll/tov/core/radiosity/rf/RfChunkIO.h"
#include "dll/tov/core/radiosity/rf/RfEngine.h"
#include "dll/tov/core/radiosity/rf/RfXmlText.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/INode.h"
#include "resmgt/XmlDocument.h"

namespace Xo {

namespace {

// Longest node name accepted from a file, zero byte included.
constexpr ULONGLONG kMaxNodeName = 65536;

// Writes the layout that readTable() reads back: a table of 3 entries takes 8 + 12 = 20 bytes. An
// empty table still writes its total and a zero count.
void writeTable(ISave* stream, USHORT id, std::uint32_t total, const std::vector<std::uint32_t>& table) {
    RfSaveChunk chunk(stream, id);
    rfWriteValue(stream, total);
    rfWriteValue(stream, std::uint32_t(table.size()));
    if (!table.empty()) rfWrite(stream, table.data(), rfByteCount(table.size(), sizeof(std::uint32_t)));
}

// u32 total, u32 count, count entries; the count is checked against the chunk.
std::uint32_t readTable(ILoad* stream, std::vector<std::uint32_t>& entries) {
    const std::uint32_t total = rfReadValue<std::uint32_t>(stream);
    const std::uint32_t count = rfReadValue<std::uint32_t>(stream);
    // Has to precede the assign, so that a false count cannot ask for more memory than the chunk
    // could fill.
    rfCheckCount(stream, count, 4, 8);
    entries.assign(count, 0u);
    if (count > 0) rfRead(stream, entries.data(), rfByteCount(count, sizeof(std::uint32_t)));
    return total;
}

// Callers pass __LINE__, so the exception tells which check refused the document.
[[noreturn]] void xmlError(int line) { throw SdEx::ExXmlError("rfengine", line); }

} // namespace

// Needs a scene, because the node table is rebuilt from its objects and not taken from the loaded
// one.
void RfEngine::save(ISave* stream, const RfXrefIndex* xref) {
    if (_scene.isNull()) RCExUtil::throwExNullPtr("rfengine", 0);
    writeTable(stream, RfChunk::Tables, _nbPatches, _firstPatch);

    const std::size_t n = _firstPatch.size();
    std::vector<INode*> nodes;
    rebuildNodeTable(nodes, n);
    if (n > 0) {
        RfSaveChunk chunk(stream, RfChunk::Nodes);
        rfWriteValue(stream, std::uint32_t(n));
        // Null entries are written too, which keeps the position in the chunk equal to the object
        // id.
        for (INode* node : nodes) rfWriteValue(stream, std::int32_t(stream->GetRefID(node)));
    }
    if (!_firstTwinPatch.empty()) writeTable(stream, RfChunk::TwinTables, _nbTotalPatches, _firstTwinPatch);

    if (!xref) return;
    for (std::size_t i = 0; i < _firstTwinPatch.size() && i < nodes.size(); ++i) {
        INode* node = nodes[i];
        if (!node) continue;
        const std::int32_t index = xref->getXrefRecordIndex(node);
        // A node of the main file is already covered by its host reference id above.
        if (index < 0) continue;
        RfSaveChunk record(stream, RfChunk::XrefObject);
        {
            // The inner block ends this chunk before the name chunk begins, making the two
            // siblings inside the record chunk.
            RfSaveChunk ids(stream, RfChunk::XrefIndices);
            rfWriteValue(stream, std::uint32_t(i));
            rfWriteValue(stream, std::uint32_t(index));
        }
        RfSaveChunk name(stream, RfChunk::XrefName);
        const char* chars = node->GetName();
        rfWrite(stream, chars, ULONG(std::char_traits<char>::length(chars) + 1));
    }
}

// Accepts one node table for the level it reads. Failures throw, so returning at all means that
// the level has no chunk left.
IOResult RfEngine::load(ILoad* stream, bool merge) {
    beginTablesLoad();
    loadTables(stream, merge);
    return IO_END;
}

// May be called repeatedly: the cells are kept, so a later call picks up what the stream has
// patched since. Once the cells are cleared it changes nothing.
void RfEngine::takeLoadedNodes() const {
    for (std::size_t k = 0; k < _loadedNodeCells.size(); ++k)
        if (_loadedNodesBase + k < _objectNodes.size())
            _objectNodes[_loadedNodesBase + k] = static_cast<INode*>(*_loadedNodeCells[k]);
}

void RfEngine::loadTables(ILoad* stream, bool merge) {
    bool hasTables = false;
    // Both sizes are taken before any chunk is read, because a merge lengthens the tables while
    // its offsets must stay fixed.
    const std::size_t twinsBefore = _firstTwinPatch.size();
    const std::size_t nodesBefore = _objectNodes.size();
    std::vector<std::uint32_t> entries;
    // Records of this load, and whether each carried its index chunk.
    std::vector<std::pair<SavedObjectRecord, bool>> records;

    while (rfOpenNextChunk(stream)) {
        RfLoadChunk chunk(stream);
        switch (chunk.id()) {
        case RfChunk::Tables: {
            const std::uint32_t total = readTable(stream, entries);
            if (merge) {
                _nbPatches += total;
                _firstPatch.insert(_firstPatch.end(), entries.begin(), entries.end());
            } else {
                _nbPatches = total;
                _firstPatch = entries;
            }
            // The total covers the front patches alone until a twin chunk updates it. The twin
            // chunk therefore has to follow this one, which is the order save() writes.
            _nbTotalPatches = _nbPatches;
            hasTables = true;
            break;
        }
        case RfChunk::TwinTables: {
            const std::uint32_t total = readTable(stream, entries);
            if (merge) {
                _nbTotalPatches += total;
                _firstTwinPatch.insert(_firstTwinPatch.end(), entries.begin(), entries.end());
            } else {
                _nbTotalPatches = total;
                _firstTwinPatch = entries;
            }
            break;
        }
        case RfChunk::Nodes: {
            // The stream fills the entries once the whole file is read: one
            // table per load, and its cells outlive this engine if need be.
            rfRequire(!_nodeTableRead);
            _nodeTableRead = true;
            const std::uint32_t count = rfReadValue<std::uint32_t>(stream);
            rfCheckCount(stream, count, 4, 4);
            std::vector<std::int32_t> ids(count, -1);
            if (count > 0) rfRead(stream, ids.data(), rfByteCount(count, sizeof(std::int32_t)));
            const std::size_t base = merge ? nodesBefore : 0;
            // Nodes patched in by an earlier load are copied out before their cells are dropped; a
            // merge would otherwise lose them.
            takeLoadedNodes();
            _loadedNodeCells.clear();
            // Cutting back to the base before growing makes every new entry null, whatever a
            // replaced table held. Merging 3 nodes into a table of 5 fills indices 5 to 7.
            _objectNodes.resize(base);
            _objectNodes.resize(base + count, nullptr);
            _loadedNodesBase = base;
            _loadedNodeCells.reserve(count);
            // Cell k stands for table entry base + k. The stream works on the cells, so the
            // table's own storage may still move.
            for (std::uint32_t k = 0; k < count; ++k) _loadedNodeCells.push_back(diRecordHostBackpatch(stream, ids[k]));
            break;
        }
        case RfChunk::XrefObject: {
            std::pair<SavedObjectRecord, bool> record;
            record.second = false;
            while (rfOpenNextChunk(stream)) {
                RfLoadChunk sub(stream);
                if (sub.id() == RfChunk::XrefIndices) {
                    // With a count of 0 this checks only that the chunk holds the 8 bytes of the
                    // two indices.
                    rfCheckCount(stream, 0, 0, 8);
                    record.first.objectIndex = rfReadValue<std::uint32_t>(stream);
                    // Shifts the index past the entries already present: with 4 twin entries
                    // before the merge, a saved index of 2 becomes 6.
                    if (merge) record.first.objectIndex += std::uint32_t(twinsBefore);
                    // A value of 0x80000000 or more turns negative here, and setScene() then skips
                    // the record.
                    record.first.xrefIndex = std::int32_t(rfReadValue<std::uint32_t>(stream));
                    record.second = true;
                } else if (sub.id() == RfChunk::XrefName) {
                    // The length comes from the file, so it is bounded before it sizes the string.
                    rfRequire(sub.length() <= kMaxNodeName);
                    std::string bytes(std::size_t(sub.length()), '\0');
                    if (!bytes.empty()) rfRead(stream, bytes.data(), ULONG(bytes.size()));
                    // The name ends at the first zero byte, or takes the whole chunk when there is
                    // none. An empty chunk gives an empty name, which setScene() does not bind.
                    const std::size_t zero = bytes.find('\0');
                    record.first.nodeName = LiString(zero == std::string::npos ? bytes : bytes.substr(0, zero));
                }
                sub.close();
            }
            records.push_back(std::move(record));
            break;
        }
        default:
            // Chunks with other ids are closed unread, so they do not stop the load.
            break;
        }
        // Closing here reports a failure at once; the destructor then finds the chunk closed and
        // does nothing.
        chunk.close();
    }
    // Only the first-patch table is compulsory: setScene() rebuilds a node or twin table whose
    // length differs from it.
    if (!hasTables) throwIOError(IO_ERROR);
    // The base fields are 32-bit; entries are checked against them below.
    rfRequire(_firstPatch.size() <= 0xFFFFFFFFull && _objectNodes.size() <= 0xFFFFFFFFull);

    // The front patches are part of the total. (Without patch records the
    // engine checks neither count against its records, and a front count
    // beyond the total would pass to everything that reads it.)
    rfRequire(_nbPatches <= _nbTotalPatches);
    // Table entries and record indices must stay inside what was loaded.
    for (std::uint32_t first : _firstPatch) rfRequire(first <= _nbPatches);
    for (std::uint32_t first : _firstTwinPatch) rfRequire(first <= _nbTotalPatches);
    for (const auto& record : records) {
        if (!record.second) continue;  // a record without its indices names nothing
        // Checked after the loop, since a record may precede the table that bounds its index.
        rfRequire(record.first.objectIndex < _firstPatch.size());
        if (!_pendingObjects) _pendingObjects = std::make_unique<std::vector<SavedObjectRecord>>();
        // Records gather over several table levels until setScene() takes them.
        _pendingObjects->push_back(record.first);
    }
}

void RfEngine::readXml(std::istream&, bool) { xmlError(__LINE__); }

// Expects a single child carrying both counts as attributes and the first patches as its text. It
// leaves the node and twin tables alone.
void RfEngine::readBaseXml(const XmlElement& element, bool merge) {
    if (element.getNbChildren() != 1) xmlError(__LINE__);
    XmlElementIterator children = element.getChildren();
    const UnownedObjPtr<XmlElement> child = children.item();
    long long nbPatches = 0, nbObjects = 0;
    if (!rfParseNumber(child->getAttribute("nbPatches"), nbPatches) ||
        !rfParseNumber(child->getAttribute("nbObjects"), nbObjects))
        xmlError(__LINE__);
    // The object count needs no upper limit, as the loop below stops at the first number missing
    // from the text.
    if (nbPatches < 0 || nbPatches > 0xFFFFFFFFll || nbObjects < 0) xmlError(__LINE__);

    std::istringstream in(child->getData().str());
    // Another locale could accept digit grouping and read the numbers differently.
    in.imbue(std::locale::classic());
    std::vector<std::uint32_t> entries;
    // Sized by what the text holds, not by the count it claims.
    for (long long i = 0; i < nbObjects; ++i) {
        unsigned long long value = 0;
        in >> value;
        // Reading into 64 bits lets 4294967296 be refused instead of wrapping to 0; a text of -1
        // becomes a huge value and is refused as well.
        if (!in || value > 0xFFFFFFFFull) xmlError(__LINE__);
        entries.push_back(std::uint32_t(value));
    }
    // The tables change only once the whole text has been read, so a refused document leaves them
    // as they were.
    if (merge) {
        _nbPatches += std::uint32_t(nbPatches);
        _firstPatch.insert(_firstPatch.end(), entries.begin(), entries.end());
    } else {
        _nbPatches = std::uint32_t(nbPatches);
        _firstPatch = std::move(entries);
    }
}

} // namespace Xo
