// Field chunks shared by the reflection and transmission kinds.
#pragma once

#include <memory>

#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "dll/tov/support/IOError.h"

namespace Xo {

// Writes a field chunk holding one property record.
inline void diSavePropertyField(ISave* save, USHORT id, const DiSpectrumSurfProp* property) {
    DiSaveChunk chunk(save, id);
    DiSpectrumSurfPropFactory::save(property, save);
}

// Reads the kind's field chunks: the property record of field chunk 0xB843
// (a later one replaces an earlier one). Code 2 when none is found.
inline std::unique_ptr<DiSpectrumSurfProp> diLoadPropertyField(DiPersistenceContext& context, ILoad* load) {
    std::unique_ptr<DiSpectrumSurfProp> property;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == DiChunk::Field0) property = DiSpectrumSurfPropFactory::load(context, load);
        chunk.close();
    }
    if (!property) throwIOError(IO_ERROR);
    return property;
}

} // namespace Xo
