// Fuzz entry of the effect object's reader: the input is the effect's
// chunks as a host stream holds them (base data, version, solution, the
// node-reference table, elapsed time). Load, the host's end of the load
// (the post-load calls) and the file-open rebuild run on a new effect over
// a small scene whose nodes, material and object take the reference ids
// 0 to 3; any input must end without a crash, a leak or a hang, and the
// post-load call must leave a table without gaps. Built into the test
// executable too, where a test feeds it a saved effect and its damaged
// forms.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "EffectFixtures.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/INode.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"

namespace {

struct FuzzScene {
    FuzzScene() {
        a = root->CreateChild("a");
        b = root->CreateChild("b");
        a->SetMtl(mtl);
        b->SetMtl(mtl);
        a->SetObjectRef(object);
    }
    std::vector<void*> objects() {
        return {static_cast<ReferenceTarget*>(a), static_cast<ReferenceTarget*>(b),
                static_cast<ReferenceTarget*>(mtl.get()), static_cast<ReferenceTarget*>(object.get())};
    }
    std::unique_ptr<INode> root = INode::CreateRootNode();
    std::shared_ptr<StdMtl> mtl = std::make_shared<StdMtl>("shared");
    std::shared_ptr<TriObject> object = std::make_shared<TriObject>();
    INode* a = nullptr;
    INode* b = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzScene* scene = new FuzzScene;  // one scene for the whole run
    std::unique_ptr<Xo::TOVObjectImp> effect = EffectTest::makeEffect(true);
    ChunkLoader loader(std::vector<std::uint8_t>(data, data + size));
    loader.setRefTable(scene->objects());
    effect->Load(&loader);
    loader.finish();
    const Xo::NodeRefTable& table = effect->GetNodeRefTable();
    for (int i = 0; i < table.Length(); ++i)
        if (!table.Get(i)) __builtin_trap();  // the post-load compaction leaves no gap
    effect->RestoreNodeReferences();
    effect->ReleasePendingPostLoad();
    effect.reset();
    Xo::Win::dispatchPendingMessages();
    return 0;
}
