// Host materials and maps with scripted answers, for the host-mapped
// surface properties.
#pragma once

#include "platform/host/Mtl.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/Texmap.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XoTest {

// Answers channel colours from a table (a channel missing from it fails the
// query) and records what it was asked.
class ScriptedMtl : public Mtl {
public:
    explicit ScriptedMtl(Class_ID id = Class_ID(0x51a7e, 0x1)) : _id(id) {}

    Class_ID ClassID() const override { return _id; }

    bool EvalChannelColor(ShadeContext& sc, int channel, Color& out) override
    {
        seenMtlNums.push_back(sc.mtlNum);
        seenBackFaces.push_back(sc.backFace);
        auto it = colours.find(channel);
        if (it == colours.end())
            return false;
        out = it->second;
        return true;
    }
    bool IsChannelConstant(ShadeContext&, int channel) override { return varying.count(channel) == 0; }

    void setNbSubMaps(int n) { SetNumSubTexmapSlots(n); }

    std::map<int, Color> colours;
    std::set<int> varying;
    std::vector<int> seenMtlNums;
    std::vector<bool> seenBackFaces;

private:
    Class_ID _id;
};

// A map that records the order of its updates in a shared log.
class LoggingTexmap : public Texmap {
public:
    LoggingTexmap(std::string name, std::vector<std::string>* log, bool constant = true)
        : Texmap(std::move(name)), _log(log), _constant(constant)
    {
    }
    Class_ID ClassID() const override { return Class_ID(0x10661, 0); }
    AColor EvalColor(ShadeContext&) override { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }
    bool IsOutputConstant(ShadeContext&) override { return _constant; }
    void Update(TimeValue t, Interval& valid) override
    {
        if (_log)
            _log->push_back(GetName());
        Texmap::Update(t, valid);
    }
    void setNbSubMaps(int n) { SetNumSubTexmapSlots(n); }

private:
    std::vector<std::string>* _log;
    bool _constant;
};

} // namespace XoTest
