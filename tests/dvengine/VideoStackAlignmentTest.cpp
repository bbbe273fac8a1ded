// A 32-bit Windows host may call the codec on a stack aligned to 4 bytes
// only (all that ABI promises; GCC's own code keeps 16). The picture
// decoder's files are built for a 16-byte aligned stack there and realign it
// at every entry (video/DvStackAlignment.h): decodes made from a stack 4
// bytes off that alignment give the pictures and results of aligned ones,
// through the interface (full pictures alone and on the frame threads, the
// DC picture) and through the segment decoder called directly. An entry
// that did not realign would fault on an aligned SSE store to its stack.
// Only a 32-bit x86 caller can misalign it (the x86-64 ABIs promise 16
// bytes), so the test is built there only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DvTestFrames.h"
#include "QelDvEngine.h"
#include "video/DvSegmentDecoder.h"

#if defined(__i386__) && defined(__GNUC__)
namespace {

// Calls fn(arg) with the stack pointer 4 bytes past a 16-byte boundary at
// the call (a caller that keeps 16-byte alignment has it on one), as a
// host's compiler that keeps the ABI's 4 bytes may.
void CallOffAlignment(void (*fn)(void*), void* arg) {
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $8, %%esp\n\t"
      "pushl %1\n\t"
      "call *%0\n\t"
      "movl %%esi, %%esp\n\t"
      :
      : "r"(fn), "r"(arg)
      : "eax", "ecx", "edx", "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}

struct PictureCall {
  IQelDvEngine* engine;
  const uint8_t* frame;
  uint32_t frameSize, format, flags;
  std::vector<uint8_t>* out;
  uint32_t result;
};

void DecodePicture(void* context) {
  PictureCall& c = *static_cast<PictureCall*>(context);
  uint32_t frameSize = c.frameSize, size = static_cast<uint32_t>(c.out->size()), format = c.format;
  c.result = c.engine->DecodeVideo(c.frame, c.out->data(), &frameSize, &size, &format, c.flags);
}

struct SegmentCall {
  const uint8_t* blocks[qel::dvengine::video::kMacroblocksPerSegment];
  qel::dvengine::video::CoefficientMacroblock out[qel::dvengine::video::kMacroblocksPerSegment];
  uint32_t damaged;
};

void DecodeOneSegment(void* context) {
  SegmentCall& c = *static_cast<SegmentCall*>(context);
  c.damaged = qel::dvengine::video::DecodeSegment(c.blocks, c.out);
}

TEST(VideoStackAlignment, DecodesFromAMisalignedStackGiveTheAlignedPictures) {
  struct Case {
    const char* file;
    bool is625;
    uint32_t format, flags;
  };
  const Case cases[] = {
      {"pal-420-48k.dv", true, DVVIDEO_FORMAT_PLANAR, 0},
      {"pal-420-48k.dv", true, DVVIDEO_FORMAT_BGR24, DVVIDEO_FLAG_THREADS},
      {"ntsc-411-48k.dv", false, DVVIDEO_FORMAT_BGR24, 0},
      {"ntsc-411-48k.dv", false, DVVIDEO_FORMAT_PLANAR, DVVIDEO_FLAG_THREADS},
      {"ntsc-411-48k.dv", false, DVVIDEO_FORMAT_RGB24, DVVIDEO_FLAG_DC_PICTURE},
  };
  qel::test::dv::EnginePtr engine = qel::test::dv::NewEngine();
  ASSERT_TRUE(engine);
  for (const Case& c : cases) {
    const qel::test::dv::DvStream s = qel::test::dv::LoadStream(c.file, c.is625);
    ASSERT_GE(s.Frames(), 1u) << c.file;
    const size_t size = DvVideoPictureSize(c.format, c.flags, c.is625);
    std::vector<uint8_t> aligned(size), misaligned(size, 0x5A);
    PictureCall a{engine.get(), s.Frame(0), s.frameSize, c.format, c.flags, &aligned, 1};
    PictureCall m = a;
    m.out = &misaligned;
    DecodePicture(&a);
    CallOffAlignment(DecodePicture, &m);
    EXPECT_EQ(a.result, DVENGINE_OK) << c.file << " format " << c.format << " flags " << c.flags;
    EXPECT_EQ(m.result, a.result) << c.file << " format " << c.format << " flags " << c.flags;
    EXPECT_TRUE(misaligned == aligned) << c.file << " format " << c.format << " flags " << c.flags;
  }

  const qel::test::dv::DvStream s = qel::test::dv::LoadStream("pal-420-48k.dv", true);
  ASSERT_GE(s.Frames(), 1u);
  SegmentCall a{};
  // The first video segment: the five blocks after the header, subcode,
  // VAUX and first audio blocks of DIF sequence 0.
  for (uint32_t m = 0; m < qel::dvengine::video::kMacroblocksPerSegment; ++m) a.blocks[m] = s.Frame(0) + 80 * (7 + m);
  SegmentCall m = a;
  DecodeOneSegment(&a);
  CallOffAlignment(DecodeOneSegment, &m);
  EXPECT_EQ(m.damaged, a.damaged);
  for (uint32_t mb = 0; mb < qel::dvengine::video::kMacroblocksPerSegment; ++mb) {
    for (uint32_t b = 0; b < qel::dvengine::video::kBlocksPerMacroblock; ++b) {
      const auto &x = a.out[mb].block[b], &y = m.out[mb].block[b];
      EXPECT_EQ(y.acUsed, x.acUsed) << mb << " " << b;
      // Without AC only the DC is written.
      const int used = x.acUsed ? 64 : 1;
      for (int i = 0; i < used; ++i) EXPECT_EQ(y.coef[i], x.coef[i]) << mb << " " << b << " " << i;
    }
  }
}

}  // namespace
#endif
