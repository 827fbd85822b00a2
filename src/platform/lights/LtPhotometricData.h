// The photometric-data component: an angle grid with its candela values, as
// the web reader builds it and the web object reads it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/lights/LtWeb.h"

namespace Xo {

namespace LtWebDetail {

// Reference counting of the web components: created with one reference,
// destroyed when the last one is released.
template <class Base> class LtRefCounted : public Base {
public:
    void newReference() override { _count.fetch_add(1, std::memory_order_relaxed); }
    void release() override {
        if (_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    // `this` with a new reference, for cast.
    LtCastable* answer() {
        newReference();
        return this;
    }

private:
    std::atomic<long> _count{1};
};

} // namespace LtWebDetail

class LtPhotometricDataImp final : public LtWebDetail::LtRefCounted<LtPhotometricData> {
public:
    // Empty data: no angles, no values.
    LtPhotometricDataImp() = default;

    // Replaces the grid. Angles in radians, strictly ascending, vertical
    // within [0, pi], horizontal within [0, 2 pi]; at least one angle of
    // each; candelas finite and not negative, nbHorizontal rows of
    // nbVertical values; symmetry 0..3 (3 needs a single horizontal
    // angle). Anything else throws std::invalid_argument and leaves the
    // data as it was.
    void setGrid(int symmetry, std::vector<float> verticalAngles, std::vector<float> horizontalAngles,
                 std::vector<float> candelas);
    void setFileName(std::string fileName, std::string filePath);

    LtCastable* cast(const LtInterfaceId& id) override;

    const char* getFileName() const override { return _fileName.c_str(); }
    const char* getFilePath() const override { return _filePath.c_str(); }
    bool getHorizontalRangeFlag() const override { return _horizontalRangeFlag; }
    int getSymmetry() const override { return _symmetry; }
    int getNbVerticalAngles() const override { return static_cast<int>(_vertical.size()); }
    const float* getVerticalAngles() const override { return _vertical.data(); }
    int getNbHorizontalAngles() const override { return static_cast<int>(_horizontal.size()); }
    const float* getHorizontalAngles() const override { return _horizontal.data(); }
    float getCandela(int h, int v) const override { return _candelas[std::size_t(h) * _vertical.size() + v]; }
    const float* getCandelas() const override { return _candelas.data(); }

private:
    ~LtPhotometricDataImp() override = default;

    std::string _fileName;
    std::string _filePath;
    int _symmetry = kLtWebSymmetryFull;
    bool _horizontalRangeFlag = false;
    std::vector<float> _vertical;
    std::vector<float> _horizontal;
    std::vector<float> _candelas;
};

} // namespace Xo
