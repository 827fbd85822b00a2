// A saved engine scene (chunks 0x4430 to 0x4438: name, materials, object
// records with their shooting trees, lights, the sky): loaded through the
// test object record (the solution's record adds value arrays and the
// transform), completed, intersected, shot and solved by an engine, and
// its values reconstructed.
#include "FuzzSupport.h"
#include "dll/tov/core/radiosity/scene/persistence/PersistenceFixture.h"
#include "platform/host/INode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Vec = Xo::GeVector3<float>;
    static INode nodes[2] = {INode("sky"), INode("other")};
    ChunkLoader loader(XoFuzz::bytesOf(data, size));
    loader.setRefTable({&nodes[0], &nodes[1]});
    Xo::test::RecordContext context;
    context.meshInRecord = true;
    Xo::SdSceneBuilder builder(true);
    const bool loaded = XoFuzz::refusedOrDone([&] { builder.loadScene(context, &loader); });
    loader.finish();
    if (!loaded) return 0;
    XoFuzz::refusedOrDone([&] {
        const Xo::RCShdPtr<Xo::SdScene> scene = builder.finishAfterLoad(0, 1);
        // Element sizes are the solution's meshing parameters, not part of
        // this record: give them as a solve would (without them the
        // preshoot makes no split).
        const Xo::GeAlignedBox3<float>& box = scene->getBounds();
        const float diagonal = (box.getMax() - box.getMin()).length();
        bool everyFaceHasAMaterial = true;
        for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i)
            if (Xo::SdObject* object = scene->getObject(i)) {
                object->_maxElementSize = 0.25f * diagonal;
                object->_minElementSize = 0.02f * diagonal;
                for (std::uint32_t f = 0; f < object->_nbFaces; ++f)
                    everyFaceHasAMaterial = everyFaceHasAMaterial && object->getFaceMaterial(&object->_faces[f]);
                // The vertex-id count sizes the tables of the conversion; a
                // tree has a few vertices per node, so a count far beyond
                // that is the record's to refuse (this one does not).
                const std::uint64_t nodes = std::uint64_t(object->_nbLeaves) + object->_nbInteriors + object->_nbFaces;
                everyFaceHasAMaterial = everyFaceHasAMaterial && object->_nbVertexIds <= 64 * nodes + 1024;
            }
        Xo::SdGridIntersectorFactory factory;
        Xo::RCShdPtr<Xo::SdIntersector> intersector =
            factory.createIntersector(Xo::RCShdPtr<const Xo::SdScene>(scene));
        for (const Vec& d : {Vec(0, 0, -1), Vec(0.6f, 0, 0.8f), Vec(-0.36f, 0.48f, -0.8f)})
            intersector->intersect(Xo::GePoint3<float>(0.25f, 0.5f, 2.0f), d, 100.0f, nullptr);
        // Face material indices and the vertex-id count are the object
        // record's to check; this test record does not, the solution's must
        // (an engine needs a material on every face).
        if (!everyFaceHasAMaterial) return;
        Xo::RCShdPtr<Xo::TovEngine> engine = XoFuzz::createFuzzEngine(intersector);
        Xo::Engine& imp = static_cast<Xo::Engine&>(*engine);
        imp.setNbWorkers(1);
        imp.setShootingWeightSource([] { return 0.5f; });
        if (!engine->shoot()) return;
        engine->setNbRaysPerFirstIncrementalStep(200);
        engine->setNbRaysPerRefinementStep(200);
        std::uint32_t done = 0;
        float convergence = 1.0f;
        engine->solve(1, done);
        engine->refine(1, done, convergence, 0.0f);
        XoFuzz::reconstructValues(*engine);
    });
    return 0;
}
