// UsableProcessors.h - how many processors the threads this one starts may
// run on, for sizing a pool of helpers.
#ifndef QEL_DVENGINE_WORKERS_USABLE_PROCESSORS_H
#define QEL_DVENGINE_WORKERS_USABLE_PROCESSORS_H

#include <cstdint>

namespace qel::dvengine {

// The processors of the process's affinity mask (on Linux the calling
// thread's, which the threads it starts inherit): under `taskset -c 0-1`
// 2, whatever the machine has. At least 1; where the mask cannot be read,
// the machine's processor count.
uint32_t UsableProcessors();

}  // namespace qel::dvengine

#endif  // QEL_DVENGINE_WORKERS_USABLE_PROCESSORS_H
