#pragma once

namespace Xo {

// Number of processors of the machine, at least 1.
int getProcessorCount();

} // namespace Xo
