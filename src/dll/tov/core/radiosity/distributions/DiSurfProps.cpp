/*
 * Implements saving and loading for four surface properties, and evaluation for the three that
 * wrap another property. Each save writes a type tag and then field chunks, and the matching load
 * constructor reads those chunks once the tag is consumed. Nested properties go through
 * DiSpectrumSurfPropFactory in both directions, so a tree of properties is stored and rebuilt
 * recursively. Constructors check that the owned properties exist, which lets evaluation and
 * saving dereference them without a test.
 */
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/support/IOError.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;
using SurfProp = DiSurfProp<Spectrum>;

const Spectrum kOne(1.0f, 1.0f, 1.0f);

// Stores three floats in the order r, g, b; readSpectrum relies on the same order and size.
void writeSpectrumChunk(ISave* save, USHORT id, const Spectrum& s)
{
    const float rgb[3] = {s.r, s.g, s.b};
    diWriteFieldChunk(save, id, rgb, sizeof(rgb));
}

Spectrum readSpectrum(ILoad* load)
{
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    diRead(load, rgb, sizeof(rgb));
    return Spectrum(rgb[0], rgb[1], rgb[2]);
}

// Gives the nested property a chunk of its own, so that its tag and field ids, which may equal
// those of the parent, stay one level below.
void writePropChunk(ISave* save, USHORT id, const SurfProp& prop)
{
    DiSaveChunk chunk(save, id);
    DiSpectrumSurfPropFactory::save(&prop, save);
}

// Used after loading only: a missing nested property is reported as an I/O error, whereas the
// constructors that take pointers assert.
void requireProp(const std::unique_ptr<SurfProp>& prop)
{
    if (!prop)
        throwIOError(IO_ERROR);
}

} // namespace

// ---------------------------------------------------------------- constant

DiConstantSurfProp<Spectrum>::DiConstantSurfProp(DiPersistenceContext&, ILoad* load)
{
    // Black is a legal spectrum, so absence cannot be told from the value and needs a flag.
    bool haveSpectrum = false;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field0) {
            _spectrum = readSpectrum(load);
            haveSpectrum = true;
        }
        chunk.close();
    }
    if (!haveSpectrum)
        throwIOError(IO_ERROR);
}

void DiConstantSurfProp<Spectrum>::save(ISave* save) const
{
    diWriteTag(save, "constantSurfProp");
    writeSpectrumChunk(save, DiChunk::Field0, _spectrum);
}

// ---------------------------------------------------------------- product

DiMultiplicativeSurfProp::DiMultiplicativeSurfProp(std::unique_ptr<SurfProp> first, std::unique_ptr<SurfProp> second)
    : _first(std::move(first)), _second(std::move(second))
{
    // Tests the members because the parameters are already null after the moves.
    XO_ASSERT(_first && _second);
}

DiMultiplicativeSurfProp::DiMultiplicativeSurfProp(DiPersistenceContext& context, ILoad* load)
{
    // The fields may arrive in either order, so completeness can be checked only after the loop. A
    // repeated field replaces the property loaded before it, which the unique_ptr deletes.
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field0)
            _first = DiSpectrumSurfPropFactory::load(context, load);
        else if (chunk.id() == DiChunk::Field1)
            _second = DiSpectrumSurfPropFactory::load(context, load);
        chunk.close();
    }
    requireProp(_first);
    requireProp(_second);
}

DiMultiplicativeSurfProp::~DiMultiplicativeSurfProp() = default;

Spectrum DiMultiplicativeSurfProp::evaluate(const DiSurfPoint& point, ShadeContext* sc) const
{
    return _first->evaluate(point, sc) * _second->evaluate(point, sc);
}

Spectrum DiMultiplicativeSurfProp::evaluateUnmapped(const DiSurfPoint& point) const
{
    // A factor that answers zero without a shade context, as host-mapped kinds do, makes the whole
    // product zero.
    return _first->evaluateUnmapped(point) * _second->evaluateUnmapped(point);
}

void DiMultiplicativeSurfProp::save(ISave* save) const
{
    diWriteTag(save, "MultiplicativeSurfProp");
    writePropChunk(save, DiChunk::Field0, *_first);
    writePropChunk(save, DiChunk::Field1, *_second);
}

// ---------------------------------------------------------------- colour x property

DiMultiplicativeSurfProp2::DiMultiplicativeSurfProp2(const Spectrum& colour, std::unique_ptr<SurfProp> prop)
    : _colour(colour), _prop(std::move(prop))
{
    XO_ASSERT(_prop);
}

DiMultiplicativeSurfProp2::DiMultiplicativeSurfProp2(DiPersistenceContext& context, ILoad* load)
{
    bool haveColour = false;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field0) {
            _colour = readSpectrum(load);
            haveColour = true;
        } else if (chunk.id() == DiChunk::Field1) {
            _prop = DiSpectrumSurfPropFactory::load(context, load);
        }
        chunk.close();
    }
    // Both fields are mandatory: a file without the colour fails here instead of loading with a
    // default one.
    if (!haveColour)
        throwIOError(IO_ERROR);
    requireProp(_prop);
}

DiMultiplicativeSurfProp2::~DiMultiplicativeSurfProp2() = default;

Spectrum DiMultiplicativeSurfProp2::evaluate(const DiSurfPoint& point, ShadeContext* sc) const
{
    return _colour * _prop->evaluate(point, sc);
}

Spectrum DiMultiplicativeSurfProp2::evaluateUnmapped(const DiSurfPoint& point) const
{
    return _colour * _prop->evaluateUnmapped(point);
}

void DiMultiplicativeSurfProp2::save(ISave* save) const
{
    // Field0 holds raw floats here but a nested property in DiMultiplicativeSurfProp, so the tag
    // written first decides how the chunks must be read.
    diWriteTag(save, "MultiplicativeSurfProp_Float");
    writeSpectrumChunk(save, DiChunk::Field0, _colour);
    writePropChunk(save, DiChunk::Field1, *_prop);
}

// ---------------------------------------------------------------- inversion

DiInvertedSurfProp::DiInvertedSurfProp(std::unique_ptr<SurfProp> prop) : _prop(std::move(prop))
{
    XO_ASSERT(_prop);
}

DiInvertedSurfProp::DiInvertedSurfProp(DiPersistenceContext& context, ILoad* load)
{
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        // The property sits in Field1, not Field0, and save uses the same id; changing one side
        // alone would make loading fail in requireProp.
        if (chunk.id() == DiChunk::Field1)
            _prop = DiSpectrumSurfPropFactory::load(context, load);
        chunk.close();
    }
    requireProp(_prop);
}

DiInvertedSurfProp::~DiInvertedSurfProp() = default;

Spectrum DiInvertedSurfProp::evaluate(const DiSurfPoint& point, ShadeContext* sc) const
{
    // The result is not clamped: (0.2, 0.5, 1) becomes (0.8, 0.5, 0), while a component of 1.5
    // becomes -0.5.
    return kOne - _prop->evaluate(point, sc);
}

Spectrum DiInvertedSurfProp::evaluateUnmapped(const DiSurfPoint& point) const
{
    // A host-mapped property answers zero on this path, so its inversion comes out as full (1, 1,
    // 1).
    return kOne - _prop->evaluateUnmapped(point);
}

void DiInvertedSurfProp::save(ISave* save) const
{
    diWriteTag(save, "InvertedSurfProp_Float");
    writePropChunk(save, DiChunk::Field1, *_prop);
}

} // namespace Xo
