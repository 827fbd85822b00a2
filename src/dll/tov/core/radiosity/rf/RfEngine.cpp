#include "dll/tov/core/radiosity/rf/RfEngine.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"

namespace Xo {

RfEngine::RfEngine() = default;

RfEngine::RfEngine(const RCShdPtr<SdScene>& scene) : _scene(scene) {
    if (_scene.isNull()) RCExUtil::throwExNullPtr("rfengine", 0);
    _firstPatch.assign(_scene->getNbObjects(), 0u);
    _firstTwinPatch.assign(_scene->getNbObjects(), 0u);
    buildIndexTables();
}

RfEngine::~RfEngine() = default;

std::uint32_t RfEngine::getPatchIndex(const SdFlatNode* leaf) const {
    const SdObject* object = leaf->_face->_object;
    return _firstPatch.at(object->_id) + leaf->_index;
}

std::uint32_t RfEngine::getFacePatchIndex(const SdFace* face) const {
    const SdFlatNode* corner = static_cast<const SdFlatNode*>(face->_cornerNodes[0]);
    return _firstPatch.at(face->_object->_id) + corner->_index;
}

void RfEngine::buildIndexTables() {
    if (_scene.isNull()) RCExUtil::throwExNullPtr("rfengine", 0);
    const std::uint32_t n = _scene->getNbObjects();
    // Every reader finds an object's ranges at its id. A scene attached to a
    // saved solution keeps the saved ids, which leave an id unused where the
    // saved object is gone: that id gets an empty range, and the others
    // keep theirs. No attachment gives an id beyond the tables' objects plus
    // the scene's; such an id, or one a second object already holds, can
    // only come from a damaged file: that object gets no range and drops
    // out of the solution, as one the tables no longer describe does.
    const std::uint64_t limit = std::uint64_t(std::max<std::size_t>(n, _firstPatch.size())) + n;
    std::vector<SdObject*> byId, leftOut;
    std::uint64_t length = n;
    for (std::uint32_t i = 0; i < n; ++i) {
        SdObject* object = _scene->getObject(i);
        if (!object) continue;
        if (object->_id >= limit) {
            leftOut.push_back(object);
            continue;
        }
        byId.push_back(object);
        length = std::max<std::uint64_t>(length, std::uint64_t(object->_id) + 1);
    }
    std::stable_sort(byId.begin(), byId.end(), [](const SdObject* a, const SdObject* b) { return a->_id < b->_id; });
    _nbPatches = 0;
    _nbTotalPatches = 0;
    _firstPatch.assign(std::size_t(length), 0u);
    _firstTwinPatch.assign(std::size_t(length), 0u);
    std::uint32_t twins = 0;
    std::size_t next = 0;
    for (std::size_t id = 0; id < length; ++id) {
        _firstPatch[id] = _nbPatches;
        _firstTwinPatch[id] = twins;
        if (next == byId.size() || byId[next]->_id != id) continue;
        const SdObject& object = *byId[next];
        while (++next < byId.size() && byId[next]->_id == id) leftOut.push_back(byId[next]);
        _nbPatches += object.getNbLeaves();
        twins += countTwinPatches(object);
    }
    for (std::uint32_t& entry : _firstTwinPatch) entry += _nbPatches;
    _nbTotalPatches = _nbPatches + twins;
    for (SdObject* object : leftOut) {
        object->_flags = std::uint16_t(object->_flags | SdObject::NoFaces);
        std::vector<CoSpectrumT<float>>().swap(object->_values);
    }
}

std::uint32_t RfEngine::countTwinPatches(const SdObject& object) {
    if (object._flags & SdObject::NoFaces) return 0;
    std::uint32_t count = 0;
    for (std::uint32_t f = 0; f < object._nbFaces; ++f) {
        const SdFace& face = object._faces[f];
        if (face.isExcluded() || !face._root || face._root->isPooled()) continue;
        const bool twoSided = face.isTwoSided();
        SdShootingNode::visitLeaves(face._root, [&](SdShootingNode* leaf) {
            if (!leaf->isExcluded() && twoSided) ++count;
            return 1;
        });
    }
    return count;
}

void RfEngine::rebuildNodeTable(std::vector<INode*>& table, std::size_t size) const {
    table.assign(size, nullptr);
    if (_scene.isNull()) return;
    for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i) {
        const SdObject* object = _scene->getObject(i);
        if (object && object->_id < size) table[object->_id] = object->_node;
    }
}

void RfEngine::validateObject(SdObject& object) {
    takeLoadedNodes();
    const std::uint32_t id = object._id;
    bool valid = false;
    if (id < _firstPatch.size() && id < _objectNodes.size() && id < _firstTwinPatch.size() &&
        _objectNodes[id] == object._node) {
        const bool last = std::size_t(id) + 1 >= _firstPatch.size();
        const std::uint32_t nextFirst = last ? _nbPatches : _firstPatch[id + 1];
        const std::uint32_t nextTwin = last ? _nbTotalPatches : _firstTwinPatch[id + 1];
        const std::uint32_t leaves = (object._flags & SdObject::NoFaces) ? 0u : object._nbLeaves;
        // Unsigned differences: a table whose entries run backwards never matches.
        valid = nextFirst >= _firstPatch[id] && nextFirst - _firstPatch[id] == leaves &&
                nextTwin >= _firstTwinPatch[id] && nextTwin - _firstTwinPatch[id] == countTwinPatches(object);
    }
    const bool hasFaces = (object._flags & SdObject::NoFaces) == 0;
    if (valid == hasFaces) return;
    object._flags = std::uint16_t(object._flags ^ SdObject::NoFaces);
    std::vector<CoSpectrumT<float>>().swap(object._values);
}

bool RfEngine::setScene(const RCShdPtr<SdScene>& scene, const RfXrefLookup* lookup) {
    // The attachment follows the end of the load: the stream has patched the
    // cells by now, and the table is the engine's own from here on.
    takeLoadedNodes();
    _loadedNodeCells.clear();
    _scene = scene;
    std::unique_ptr<std::vector<SavedObjectRecord>> pending = std::move(_pendingObjects);

    if (lookup && pending) {
        std::set<INode*> bound;
        for (const SavedObjectRecord& record : *pending) {
            if (record.objectIndex >= _objectNodes.size()) continue;  // refused: outside the table
            if (_objectNodes[record.objectIndex] != nullptr || record.nodeName.isEmpty()) continue;
            if (record.xrefIndex < 0 || std::uint32_t(record.xrefIndex) >= lookup->getNbEntries()) continue;
            if (!lookup->isResolved(std::uint32_t(record.xrefIndex))) continue;
            INode* node = lookup->findNodeByName(std::uint32_t(record.xrefIndex), record.nodeName);
            if (node && bound.insert(node).second) _objectNodes[record.objectIndex] = node;
        }
    }
    pending.reset();
    if (_scene.isNull()) return true;

    const std::size_t s = _firstPatch.size();
    if (_objectNodes.size() != s) {
        rebuildNodeTable(_objectNodes, s);
    } else {
        std::unordered_map<INode*, SdObject*> byNode;
        // Objects sharing a node with an earlier one (objects without a node
        // all do): a set, as a scene may hold thousands of them.
        std::unordered_set<SdObject*> sharingANode;
        for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i) {
            SdObject* object = _scene->getObject(i);
            if (!object) continue;
            if (!byNode.emplace(object->_node, object).second) sharingANode.insert(object);
        }
        std::int64_t lastMatched = -1;
        for (std::size_t i = 0; i < s; ++i) {
            auto it = byNode.find(_objectNodes[i]);
            if (it == byNode.end()) continue;
            it->second->_id = std::uint32_t(i);
            byNode.erase(it);
            lastMatched = std::int64_t(i);
        }
        // Objects left over (in scene order, which keeps the result
        // deterministic) take the ids after the last match.
        std::uint32_t next = std::uint32_t(lastMatched + 1);
        for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i) {
            SdObject* object = _scene->getObject(i);
            if (!object) continue;
            auto it = byNode.find(object->_node);
            const bool leftInMap = it != byNode.end() && it->second == object;
            if (leftInMap || sharingANode.count(object) != 0) object->_id = next++;
        }
        _scene->sortObjects();
    }

    if (_firstTwinPatch.size() == s) return true;
    _firstTwinPatch.assign(s, 0u);
    // At the object's id, where every reader looks for it (the first of
    // two objects holding one id keeps it).
    std::vector<bool> counted(s, false);
    for (std::uint32_t j = 0; j < _scene->getNbObjects(); ++j) {
        const SdObject* object = _scene->getObject(j);
        if (!object || object->_id >= s || counted[object->_id]) continue;
        counted[object->_id] = true;
        _firstTwinPatch[object->_id] = countTwinPatches(*object);
    }
    // A front count read from a file may leave no room for the twins: a
    // total past 32 bits would wrap to a small one, which could then match
    // the engine's records. Such tables describe no scene.
    std::uint64_t sum = _nbPatches;
    for (std::uint32_t& entry : _firstTwinPatch) {
        const std::uint32_t count = entry;
        entry = std::uint32_t(sum);
        sum += count;
        if (sum > 0xFFFFFFFFull) return false;
    }
    _nbTotalPatches = std::uint32_t(sum);
    return true;
}

} // namespace Xo
