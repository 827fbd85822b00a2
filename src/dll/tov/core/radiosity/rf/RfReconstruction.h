// Per-vertex reconstruction of a solved engine: the radiance of each leaf
// element (one patch per leaf) is copied into the object's value array,
// averaged into the vertices around it, optionally filtered by repeated
// leaf/vertex averaging, and the direct light that the preshoot stored per
// vertex is added. Objects are processed on the calling thread or by one
// task per thread on the process-wide task work group.
//
// Levels: an object is processed from a start level down to 0. The patch
// radiance enters the leaves at level _indirectPasses and is averaged in the
// levels below; the per-vertex direct light enters at level _directPasses
// and is averaged in the levels below. With both amounts 0 a vertex is the
// mean of the radiance of the leaves around it plus its direct light. Every
// object accounts for exactly _passes + 1 units of progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "resmgt/LkCounter.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

class RfEngine;
class SdObject;

class RfReconstructor {
public:
    // Progress and abort, as the caller of a reconstruction sees them.
    class CheckAbort {
    public:
        CheckAbort() : _nbFinishedTasks(0) {}
        virtual ~CheckAbort() = default;
        CheckAbort(const CheckAbort&) = delete;
        CheckAbort& operator=(const CheckAbort&) = delete;

        virtual float getProgress() { return 1.0f; }
        // Called every 500 ms by the thread that waits for the tasks.
        virtual void update() {}
        virtual void setTotal(std::uint32_t /*units*/) {}
        // Called by the tasks.
        virtual void advance(std::uint32_t /*units*/) {}
        virtual bool isAborted() = 0;

        // Tasks that have finished (also those that failed).
        LkCounterWindows<long int> _nbFinishedTasks;
        // The cached answer of isAborted; set by the reconstruction, cleared
        // only by its owner.
        std::atomic<std::uint8_t> _aborted{0};
    };

    // Takes a reference to the engine; an empty one throws the null-pointer
    // exception.
    RfReconstructor(const RCShdPtr<RfEngine>& engine, CheckAbort* checkAbort);
    virtual ~RfReconstructor();
    RfReconstructor(const RfReconstructor&) = delete;
    RfReconstructor& operator=(const RfReconstructor&) = delete;

    virtual void reconstructObject(SdObject* object) = 0;
    // Every object of the engine's scene in scene order.
    virtual void reconstructAll();

    void setNbThreads(std::uint32_t n) { _nbThreads = n; }
    std::uint32_t getNbThreads() const { return _nbThreads; }
    CheckAbort* getCheckAbort() const { return _checkAbort; }
    const RCShdPtr<RfEngine>& getEngine() const { return _engine; }

protected:
    RCShdPtr<RfEngine> _engine;
    std::uint32_t _nbThreads = 1;
    CheckAbort* _checkAbort;
};

class RfSimpleReconstructor : public RfReconstructor {
public:
    // indirectPasses and directPasses: the two filtering amounts;
    // skipReconstructed leaves out objects whose values are still valid. A
    // null engine or scene throws the null-pointer exception.
    RfSimpleReconstructor(const RCShdPtr<RfEngine>& engine, std::uint32_t indirectPasses, std::uint32_t directPasses,
                          bool skipReconstructed, CheckAbort* checkAbort);
    ~RfSimpleReconstructor() override;

    void reconstructObject(SdObject* object) override;
    // On this thread with fewer than 2 threads, else on the task work group
    // (assertion "group.isRunning()" when it does not run). A task that
    // fails still counts as finished; the first failure is rethrown here
    // once every task has ended.
    void reconstructAll() override;

    // A leaf of the object in hand, as the levels use it.
    struct LeafRecord {
        static constexpr std::uint8_t Fills = 0x1;          // takes patch radiance and vertex means
        static constexpr std::uint8_t Averages = 0x2;       // goes into its vertices' means
        static constexpr std::uint8_t Receives = 0x4;       // its vertices take direct light
        static constexpr std::uint8_t BackFromPatch = 0x8;  // its back slot takes the twin's radiance
        static constexpr std::uint8_t Twin = 0x10;          // its back side counts at its vertices
        std::uint32_t slot = 0;   // value index
        std::uint32_t patch = 0;  // engine patch, where Fills or Receives on a two-sided object
        float weight = 0.0f;      // 1 / (corners + split edges, at least 3 or 4)
        std::uint8_t flags = 0;
        std::uint8_t nbVertices = 0;
        std::uint32_t vertices[8] = {};  // corners, each followed by its edge's midpoint when split
    };
    // Scratch of one thread: vertex marks (at least the object's vertex
    // count) and the object's leaves.
    struct Scratch {
        std::vector<std::uint32_t> marks;
        std::vector<LeafRecord> leaves;
    };
    // The per-object algorithm with the given scratch.
    void reconstructObject(SdObject& object, Scratch& scratch);

    std::uint32_t getPasses() const { return _passes; }
    std::size_t getScratchSize() const { return _scratch.marks.size(); }

private:
    void collectLeaves(SdObject& object, Scratch& scratch) const;
    void reconstructLevel(SdObject& object, Scratch& scratch, std::uint32_t level, bool first, bool hasDirect);

    Scratch _scratch;
    std::uint32_t _indirectPasses;
    std::uint32_t _directPasses;
    std::uint32_t _passes;
    bool _skipReconstructed;
};

} // namespace Xo
