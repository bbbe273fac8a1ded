// DvDspInit.h - how each kernel family puts its forms into a table (inside
// the dsp folder only). A family's vector forms exist where the compiler
// targets x86 (QEL_DSP_X86); elsewhere their init functions add nothing.
#ifndef QEL_DVENGINE_DSP_DV_DSP_INIT_H
#define QEL_DVENGINE_DSP_DV_DSP_INIT_H

#include "dsp/DvDsp.h"

#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define QEL_DSP_X86 1
#endif
// AVX2 on both: 32-bit x86 realigns the stack in the functions that keep
// 32-byte vectors there (its ABI promises 4 bytes on Windows, 16 on Linux).
// Not on 64-bit Windows, where GCC cannot realign it (the unwind tables
// do not allow it) and assumes 16.
#if defined(QEL_DSP_X86) && !(defined(_WIN64) && defined(__GNUC__) && !defined(__clang__))
#define QEL_DSP_AVX2 1
#endif

namespace qel::dvengine::dsp {

void InitIdctPlain(Kernels& k);
void InitIdctSse2(Kernels& k);
void InitIdctAvx2(Kernels& k);
void InitConvertPlain(Kernels& k);
void InitConvertSse2(Kernels& k);
void InitConvertSsse3(Kernels& k);
void InitConvertAvx2(Kernels& k);
void InitAudioPlain(Kernels& k);
void InitAudioSse2(Kernels& k);
void InitDcDifferencePlain(Kernels& k);
void InitDcDifferenceSsse3(Kernels& k);

}  // namespace qel::dvengine::dsp

#endif  // QEL_DVENGINE_DSP_DV_DSP_INIT_H
