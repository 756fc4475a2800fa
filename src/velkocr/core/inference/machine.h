// Session settings taken from the machine the engine runs on.
#pragma once

#include <cstddef>

#include "velkocr/core/inference/ort_infer.h"

namespace qb::velkocr {

// Physical cores among the CPUs this process may run on (logical siblings of one core count once);
// at least 1.
std::size_t physical_cores_available();

// Intra-op threads for half the available physical cores, one inter-op thread, no spinning and
// the highest graph optimisation, errors-only logging. Fixed threads that sleep when idle leave a
// busy machine's cores to its other work instead of fighting it; past half the cores, waking more
// threads for each operation costs a page's detection more than they add, idle or busy. The
// outputs are the same as with the runtime's defaults.
OrtSessionConfig machine_session_config();

// The same for a session whose runs go side by side, one per core: two threads per run, as more
// would only queue on the one pool the runs share.
OrtSessionConfig side_by_side_session_config();

}  // namespace qb::velkocr
