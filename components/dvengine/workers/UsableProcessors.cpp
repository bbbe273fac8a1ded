// UsableProcessors.cpp - the count of the process's affinity mask.
#include "workers/UsableProcessors.h"

#include <thread>

#include "QelWin32.h"

namespace qel::dvengine {

uint32_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    uint32_t count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores != 0 ? cores : 1;
}

}  // namespace qel::dvengine
