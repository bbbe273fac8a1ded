// dvavi tells what the library concealed: on the built tape (frame 33 no
// DV, frame 25 with lost blocks, frames 5 and 6 flagged by STA, frame 12
// with error-coded samples) and on the deck's real damaged frames.
#include "DvaviRunner.h"
#include "TapeFile.h"

#include <gtest/gtest.h>

namespace qel::test::dvavi {
namespace {

TEST(DvaviConcealment, AudioAndFrameCommandsCountWhatWasConcealed) {
  qel::test::TempDir dir("dvavi-concealed");
  const std::string tape = MakeTapeAvi(dir);
  ASSERT_FALSE(tape.empty());
  const std::string wav = PathText(dir.File("tape.wav"));
  const ProgramRun audio = RunProgram({"audio", tape, "-o", wav});
  ASSERT_EQ(0, audio.status) << audio.err;
  // Frame 33 is silence of its place's count (1602 samples at 48 kHz: the
  // 1600 of the run fall on frames 30 and 35), frame 12's error samples are
  // concealed (frame 25 lost video blocks only).
  EXPECT_NE(std::string::npos, audio.err.find("concealed: 0 pictures, 2 frames of sound (1602 samples of silence)"))
      << audio.err;

  const ProgramRun lost = RunProgram({"frame", tape, "33", "-o", PathText(dir.File("33.png"))});
  ASSERT_EQ(0, lost.status) << lost.err;
  EXPECT_NE(std::string::npos, lost.err.find("damaged parts were concealed (0x00010013)")) << lost.err;
  EXPECT_NE(std::string::npos, lost.err.find("concealed: 1 picture,")) << lost.err;
  const ProgramRun intact = RunProgram({"frame", tape, "2", "-o", PathText(dir.File("2.png"))});
  ASSERT_EQ(0, intact.status);
  EXPECT_EQ(std::string::npos, intact.err.find("concealed")) << intact.err;
}

TEST(DvaviConcealment, HeadClogFrameIsDeliveredWithItsRecordedSamples) {
  qel::test::TempDir dir("dvavi-clog");
  const std::string clog = MakeFootageAvi(dir, "sony_head_clog.dv");
  ASSERT_FALSE(clog.empty());
  const ProgramRun audio = RunProgram({"audio", clog, "-o", PathText(dir.File("clog.wav"))});
  ASSERT_EQ(0, audio.status) << audio.err;
  EXPECT_NE(std::string::npos, audio.err.find("1 frame of sound (0 samples of silence)")) << audio.err;
  const std::vector<uint8_t> wav = qel::test::ReadBytes(dir.File("clog.wav"));
  ASSERT_GT(wav.size(), 44u);
  size_t nonzero = 0;
  for (size_t i = 44; i < wav.size(); ++i) nonzero += wav[i] != 0;
  EXPECT_GT(nonzero, (wav.size() - 44) / 4) << "the frame was silenced";
}

}  // namespace
}  // namespace qel::test::dvavi
