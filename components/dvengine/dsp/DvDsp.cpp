// DvDsp.cpp - processor detection and the tables, built once per process.
#include "dsp/DvDsp.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "dsp/DvDspInit.h"

namespace qel::dvengine::dsp {
namespace {

// Asks for the widest set first, because a processor with AVX2 also reports SSSE3 and SSE2 and the
// first match wins.
CpuLevel Detect() {
#if defined(QEL_DSP_X86)
  __builtin_cpu_init();
#if defined(QEL_DSP_AVX2)
  if (__builtin_cpu_supports("avx2")) return CpuLevel::kAvx2;
#endif
  if (__builtin_cpu_supports("ssse3")) return CpuLevel::kSsse3;
  if (__builtin_cpu_supports("sse2")) return CpuLevel::kSse2;
#endif
  return CpuLevel::kPlain;
}

CpuLevel Lower(CpuLevel a, CpuLevel b) { return a < b ? a : b; }

Kernels Build(CpuLevel level) {
  Kernels k;
  // Capping here keeps a table from holding code the processor can't run: asking for kAvx2 on an
  // SSSE3 machine gives level kSsse3.
  k.level = Lower(level, DetectedCpuLevel());
  // The plain forms go in first and later calls overwrite them, so the order must rise; at kAvx2
  // the DC counts stay in their SSSE3 form.
  InitIdctPlain(k);
  InitConvertPlain(k);
  InitAudioPlain(k);
  InitDcDifferencePlain(k);
  if (k.level >= CpuLevel::kSse2) {
    InitIdctSse2(k);
    InitConvertSse2(k);
    InitAudioSse2(k);
  }
  if (k.level >= CpuLevel::kSsse3) {
    InitConvertSsse3(k);
    InitDcDifferenceSsse3(k);
  }
  if (k.level >= CpuLevel::kAvx2) {
    InitIdctAvx2(k);
    InitConvertAvx2(k);
  }
  return k;
}

// The level QEL_DVENGINE_CPU names; the processor's own when unset or unknown.
CpuLevel StartLevel() {
  const char* cap = std::getenv("QEL_DVENGINE_CPU");
  if (cap != nullptr) {
    // Only an exact, case-sensitive name matches. A level above the processor's may be returned,
    // since Build lowers it.
    for (uint32_t i = 0; i < kCpuLevels; ++i) {
      if (std::strcmp(cap, CpuLevelName(static_cast<CpuLevel>(i))) == 0) return static_cast<CpuLevel>(i);
    }
  }
  return DetectedCpuLevel();
}

std::atomic<const Kernels*>& Active() {
  // Initialised once, on first use, so later changes to the environment variable have no effect.
  static std::atomic<const Kernels*> active{&KernelsFor(StartLevel())};
  return active;
}

}  // namespace

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kPlain: return "plain";
    case CpuLevel::kSse2: return "sse2";
    case CpuLevel::kSsse3: return "ssse3";
    case CpuLevel::kAvx2: return "avx2";
  }
  return "?";
}

CpuLevel DetectedCpuLevel() {
  static const CpuLevel detected = Detect();
  return detected;
}

const Kernels& KernelsFor(CpuLevel level) {
  // The first call builds all four tables; they never change afterwards, so pointers to them can
  // be shared between threads.
  static const Kernels tables[kCpuLevels] = {Build(CpuLevel::kPlain), Build(CpuLevel::kSse2),
                                             Build(CpuLevel::kSsse3), Build(CpuLevel::kAvx2)};
  // Lower keeps the index at 3 or below.
  return tables[static_cast<uint32_t>(Lower(level, CpuLevel::kAvx2))];
}

const Kernels& ActiveKernels() { return *Active().load(std::memory_order_acquire); }

void SetCpuLevel(CpuLevel level) { Active().store(&KernelsFor(level), std::memory_order_release); }

}  // namespace qel::dvengine::dsp
