// DvStackAlignment.h - the stack alignment the picture decoder's own files
// are built for on 32-bit x86 Windows (inside the codec only).
//
// There the ABI promises a caller's stack 4-byte alignment only, and GCC
// keeps EBP as a frame pointer in every function that uses an SSE register,
// in case it has to realign the stack: one of the seven registers lost in
// the entropy decoder's loops, whose state then spills to memory. So
// video/DvSegmentDecoder.cpp and video/DvVideoDecoder.cpp are built
// assuming a 16-byte aligned stack (-mincoming-stack-boundary=4, set in the
// codec's CMakeLists.txt), and every function of theirs that code outside
// them calls (a host's thread through the codec's interface, a worker
// thread, a test) is marked QEL_DVENGINE_REALIGNS_STACK: it aligns the
// stack itself at its entry, for everything it calls in those files. A
// function called from outside them without the mark may fault on an
// aligned SSE access to a misaligned stack. A function that realigns keeps
// EBP as its frame pointer itself, so the work behind it is a function of
// its own, QEL_DVENGINE_NOINLINE.
#ifndef QEL_DVENGINE_VIDEO_DV_STACK_ALIGNMENT_H
#define QEL_DVENGINE_VIDEO_DV_STACK_ALIGNMENT_H

#if defined(__GNUC__) && defined(__i386__) && defined(_WIN32)
#define QEL_DVENGINE_REALIGNS_STACK __attribute__((force_align_arg_pointer))
#else
#define QEL_DVENGINE_REALIGNS_STACK
#endif

#if defined(__GNUC__)
#define QEL_DVENGINE_NOINLINE __attribute__((noinline))
#else
#define QEL_DVENGINE_NOINLINE
#endif

#endif  // QEL_DVENGINE_VIDEO_DV_STACK_ALIGNMENT_H
