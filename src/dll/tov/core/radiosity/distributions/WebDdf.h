// Emission of a photometric light: the measured intensity of a photometric
// web, drawn from a sector histogram filled by random evaluations of that
// intensity.
//
// The web of a file is loaded once and shared (WebData) through a
// process-wide cache keyed by the file name in any letter case; the cache
// never keeps a web alive. Web data may be created and released on any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/RnRng.h"
#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/distributions/HistogramSphericalSectorDst.h"
#include "primitives/GeQuaternion3.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

class ILoad;
class ISave;

namespace Xo {

class DiPersistenceContext;
class LtWeb;

template <typename T>
class RnStdUniformRng;

// The C runtime's generator as a uniform generator: rand() / 32767, so 1.0
// occurs. Its sequence is the calling thread's; seed() restarts it.
template <>
class RnStdUniformRng<float> : public RnRng<float> {
public:
    explicit RnStdUniformRng(unsigned int seed = 1) : _seed(seed) {}

    float sample() override;
    void getSample(float& value) override { value = sample(); }
    void getSamples(std::size_t n, float* values) override;
    float getUpperBound() const override { return 1.0f; }
    float getLowerBound() const override { return 0.0f; }
    float getDomainSize() const override { return 1.0f; }
    float getMaxPdf() const override { return 1.0f; }
    float pdf(float x) const override { return (x >= 0.0f && x < 1.0f) ? 1.0f : 0.0f; }
    void seed() override;
    const char* getName() const override { return "Std OS-specific generator"; }

private:
    unsigned int _seed;
};

class WebDdf : public DiDdf {
public:
    static constexpr const char* TAG = "web_ddf";

    class WebCache;

    // One loaded web with its sampler, shared by every light of that file.
    class WebData : public RCBase<LkCounter<long int>> {
    public:
        // Takes over the caller's reference to web and sets its multiplier
        // to 1. The sampler is not built.
        WebData(LtWeb* web, bool horizontalRangeFlag);
        ~WebData() override;
        WebData(const WebData&) = delete;
        WebData& operator=(const WebData&) = delete;

        // Wraps a web object (taking over the caller's reference) and builds
        // its sampler. A web with photometric data is cached under the
        // data's file name; when that name is cached already, the cached web
        // data is returned and web is released. Throws
        // ExHistogramNotSamplable for a web that gives no sampler (no bands
        // or sectors, or no positive intensity).
        static RCShdPtr<WebData> create(LtWeb* web);

        // The web object (no new reference). Throws the null-pointer
        // exception for an empty pointer.
        static LtWeb* getComponent(const RCShdPtr<WebData>& data);
        LtWeb* getWeb() const { return _web; }

        // Replaces the sampler and the integrated intensity.
        void buildSampler();
        // Fills the histogram by random evaluations of the web's intensity
        // and builds the sampler from it; solidAngle is the solid angle the
        // histogram's range stands for (folded copies included).
        void fillSampler(float solidAngle, HistogramSphericalSector<float>& histogram);

        const HistogramSphericalSectorDst<float>* getSampler() const { return _sampler.get(); }
        // Integral of the intensity over the sphere, without the multiplier.
        float getIntegratedIntensity() const { return _integratedIntensity; }
        bool getHorizontalRangeFlag() const { return _horizontalRangeFlag; }
        bool isCached() const { return _cached; }

        // Releases one reference. The release that ends the web data runs
        // under the cache lock, so a concurrent cache look-up never picks up
        // a web data that is being destroyed. Hides the base's form; go
        // through RCShdPtr<WebData>, never through an RCBase pointer.
        void decReferenceCount() const;

    private:
        friend class WebCache;

        LtWeb* _web;
        std::unique_ptr<HistogramSphericalSectorDst<float>> _sampler;
        float _integratedIntensity = 0.0f;
        bool _horizontalRangeFlag;
        // Entry in the web cache: the key it was entered under.
        bool _cached = false;
        std::string _cacheKey;
    };

    // The process-wide map from file name to live web data. Names compare
    // ignoring ASCII letter case; the cache keeps its own copy of each name.
    class WebCache {
    public:
        // A new reference to the web data of that name, or none.
        static RCShdPtr<WebData> find(const char* fileName);
        // Enters data under name unless the name is present; answers the
        // cached web data (data itself when it was entered).
        static RCShdPtr<WebData> insert(const char* fileName, WebData* data);
        static std::size_t size();
        // Hash of a name: h = (c h) XOR c per character c, upper-cased and
        // taken as a signed byte, in wrapping 64-bit arithmetic.
        static std::uint64_t hash(const char* fileName);

    private:
        friend class WebData;
        static void erase(WebData* data);
    };

    // The shared web of a photometric file: from the cache, or read through
    // the light component library's reader with the search directories (a
    // multi-string: texts ended by NUL, then an empty text; null for none).
    // An empty name or a file that is not found gives none silently; a
    // missing reader (73), a file that is no web (71) or a file the reader
    // or the sampler rejects (72) gives none after a host log entry titled
    // "Radiosity". Never throws for a bad file.
    static RCShdPtr<WebData> loadWebData(const char* fileName, const char* searchDirectories);
    static void loadWebData(RCShdPtr<WebData>& result, const char* fileName, const char* searchDirectories);

    // local: the web's orientation in the light's frame; world: the
    // light's orientation.
    WebDdf(const RCShdPtr<WebData>& data, const GeQuaternion3<float>& local, const GeQuaternion3<float>& world);
    // Reads the field chunks that follow the tag chunk; the context is not
    // used. No loadable web throws Xo::IOErrorEx with code 2.
    WebDdf(DiPersistenceContext& context, ILoad* load);

    float evaluate(const GeVector3<float>& axis, const GeVector3<float>& direction) const override;
    float evaluateLocal(const GeVector3<float>& direction) const override;
    // Density per unit solid angle of the whole sphere (folded images of a
    // symmetric web share the density of their cell).
    GeVector3<float> sample(float u1, float u2, const GeVector3<float>& axis, float& value,
                            float& density) const override;
    GeVector3<float> sampleLocal(float u1, float u2, float& value, float& density) const override;
    bool isNormalized() const override { return false; }
    bool isContinuous() const override { return true; }
    float getScale() const override;
    GeQuaternion3<float> getOrientation() const override { return _local; }
    // Tag, multiplier, file name, world and local orientation. A web
    // without photometric data throws LtBadCastEx.
    void save(ISave* save) const override;
    // A new web object with the shared web's photometric data.
    LtEmitter* createEmitter() const override;

    const RCShdPtr<WebData>& getWebData() const { return _data; }
    GeQuaternion3<float> getWorldOrientation() const { return _world; }

private:
    void updateOrientation();
    float intensity(const GeQuaternion3<float>& q, const GeVector3<float>& direction) const;

    RCShdPtr<WebData> _data;
    GeQuaternion3<float> _toWeb;    // world to web, for evaluate
    GeQuaternion3<float> _local;
    GeQuaternion3<float> _fromWeb;  // web to local, for sampleLocal
    GeQuaternion3<float> _world;
};

} // namespace Xo
