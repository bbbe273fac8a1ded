// What dvavi learns of a recording from the library rather than guessing
// it: a type-2 file whose frames carry their own sound is rewrapped as a
// raw DV stream or a type-1 file even when some of its frames are blank
// (the guess looked at frames 0 and N/2 and refused the file when either
// was), and one whose frames carry none is still refused.
#include "DvaviRunner.h"

#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

namespace qel::test::dvavi {
namespace {

constexpr uint32_t kPal = DVENGINE_FRAME_SIZE_625;

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& stream, uint32_t f) {
  return std::vector<uint8_t>(stream.begin() + size_t{f} * kPal, stream.begin() + size_t{f + 1} * kPal);
}

TEST(DvaviRecordingKind, AType2FileWithBlankFramesIsRewrappedWithTheSoundOfItsFrames) {
  qel::test::TempDir dir("dvavi-kind");
  const std::vector<uint8_t> sound = qel::test::ReadBytes(DataPath("pal-420-48k.dv"));
  ASSERT_EQ(sound.size(), size_t{6} * kPal);
  // A frame with no sound of its own: frame 0 of the type-2 fixture.
  const std::string blankPath = PathText(dir.File("blank.dif"));
  ASSERT_EQ(0, RunProgram({"raw", DataPath("pal-type2.avi"), "0", "-o", blankPath}).status);
  const std::vector<uint8_t> blank = qel::test::ReadBytes(blankPath);
  ASSERT_EQ(blank.size(), size_t{kPal});

  struct Case {
    const char* what;
    std::vector<uint32_t> blankFrames;
    int status;
  } cases[] = {
      {"middle frame blank", {3}, 0},
      {"first frame blank", {0}, 0},
      {"every frame blank", {0, 1, 2, 3, 4, 5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qel::test::AviLayout layout;
    layout.frameCount = 6;
    layout.frameData = [&](uint32_t f) {
      for (uint32_t b : c.blankFrames)
        if (b == f) return blank;
      return FrameOf(sound, f);
    };
    const std::filesystem::path avi = dir.File("tape.avi");
    ASSERT_TRUE(qel::test::WriteBytes(avi, qel::test::AviBuilder(layout).Build(nullptr)));
    for (const char* format : {"dv", "avi1"}) {
      SCOPED_TRACE(format);
      const std::filesystem::path out = dir.File(std::string("x.") + format);
      std::filesystem::remove(out);
      const ProgramRun run =
          RunProgram({"rewrap", PathText(avi), "-o", PathText(out), "--format", format, "--no-progress"});
      EXPECT_EQ(c.status, run.status) << run.err;
      if (c.status != 0) {
        EXPECT_NE(run.err.find("its frames carry no audio of their own"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
      } else if (std::string(format) == "dv") {
        std::vector<uint8_t> expected;
        for (uint32_t f = 0; f < 6; ++f) {
          const std::vector<uint8_t> frame = layout.frameData(f);
          expected.insert(expected.end(), frame.begin(), frame.end());
        }
        EXPECT_EQ(qel::test::ReadBytes(out), expected);
      }
    }
  }
}

}  // namespace
}  // namespace qel::test::dvavi
