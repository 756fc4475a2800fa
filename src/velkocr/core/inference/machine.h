// Session settings taken from the machine the engine runs on.
#pragma once

#include <cstddef>

#include "velkocr/core/inference/ort_infer.h"

namespace qb::velkocr {

// Physical cores among the CPUs this process may run on (logical siblings of one core count once);
// at least 1.
std::size_t physical_cores_available();

// One intra-op thread per available physical core, one inter-op thread, no spinning and the
// highest graph optimisation, errors-only logging. Fixed threads that sleep when idle leave a
// busy machine's cores to its other work instead of fighting it; the outputs are the same as with
// the runtime's defaults.
OrtSessionConfig machine_session_config();

}  // namespace qb::velkocr
