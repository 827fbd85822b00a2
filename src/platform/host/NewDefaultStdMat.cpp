#include "platform/host/NewDefaultStdMat.h"

#include "platform/host/Mtl.h"

StdMtl* NewDefaultStdMat() {
    auto* m = new StdMtl();
    m->SetAutoDelete(true);
    return m;
}
