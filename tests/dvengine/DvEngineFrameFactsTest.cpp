// GetFrameFacts on real camcorder and deck frames (whose facts the footage
// README states), on ffmpeg frames with packs, STA fields, IDs and samples
// rewritten, and on bytes of every kind: each field must be defined.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CQelDvEngine.h"
#include "DvEngineOperations.h"
#include "DvPackEditor.h"
#include "DvTestFrames.h"
#include "QelDvEngine.h"

namespace {

using qel::test::dv::EnginePtr;

// The false asks LoadStream for 525/60 frames, so a 625/50 recording cannot be read through this
// helper.
qel::test::dv::DvStream Footage(const std::string& name) {
  return qel::test::dv::LoadStream("footage/" + name, false);
}

// Returns the record even when the call is expected to be refused, so a test can look at what a
// refusal leaves in it. The check inside is EXPECT because gtest's ASSERT macros cannot be used in
// a function that returns a value.
DV_FRAME_FACTS Facts(IQelDvEngine* engine, const std::vector<uint8_t>& frame, uint32_t expected = DVENGINE_OK) {
  DV_FRAME_FACTS facts;
  // A field the engine forgets to write keeps 0xCC in each of its bytes and then fails the
  // comparison with a real value, where zeroed memory could pass for an answer.
  std::memset(&facts, 0xCC, sizeof facts);
  EXPECT_EQ(expected, engine->GetFrameFacts(frame.data(), static_cast<uint32_t>(frame.size()), &facts, sizeof facts));
  return facts;
}

// Gives "none" without reading the digits when the present bit is clear. The separator before the
// frames carries the drop-frame flag: 0, 0, 2, 17 with the flag set becomes 00:00:02;17.
std::string Timecode(const DV_FRAME_FACTS& f) {
  if (!(f.present & DVFACTS_TIMECODE)) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", f.timecode.hours, f.timecode.minutes, f.timecode.seconds,
                f.timecode.dropFrame ? ';' : ':', f.timecode.frames);
  return text;
}

// The number after "from" tells which copy of the date was used. The tests below expect 1 for
// VAUX, 2 for AAUX and 3 for the subcode.
std::string Recorded(const DV_FRAME_FACTS& f) {
  if (!(f.present & DVFACTS_RECORDING_TIME)) return "none";
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u from %u", f.recorded.year, f.recorded.month,
                f.recorded.day, f.recorded.hours, f.recorded.minutes, f.recorded.seconds, f.recorded.source);
  return text;
}

TEST(DvEngineFrameFacts, CamcorderFramesMatchTheirRecording) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const qel::test::dv::DvStream s = Footage("sony_good_quality.dv");
  ASSERT_EQ(5u, s.Frames());
  // One time code for each of the five frames, rising by one frame each time; the semicolons also
  // check that drop-frame is reported.
  const char* timecodes[] = {"00:00:02;17", "00:00:02;18", "00:00:02;19", "00:00:02;20", "00:00:02;21"};
  for (uint32_t i = 0; i < s.Frames(); ++i) {
    SCOPED_TRACE(i);
    const DV_FRAME_FACTS f = Facts(engine.get(), s.Copy(i));
    EXPECT_EQ(sizeof(DV_FRAME_FACTS), f.size);
    EXPECT_EQ(timecodes[i], Timecode(f));
    EXPECT_EQ("2024-07-08 19:55:58 from 1", Recorded(f));  // VAUX
    EXPECT_EQ(0u, f.is625_50);
    EXPECT_EQ(DVENGINE_ASPECT_4_3, f.aspect);
    EXPECT_EQ(0u, f.displayMode);
    EXPECT_EQ(0u, f.wide);
    EXPECT_EQ(DVFACTS_FIELDS_BOTTOM_FIRST, f.fieldOrder);
    EXPECT_EQ(1u, f.interlaced);
    EXPECT_EQ(0u, f.copyGeneration);
    EXPECT_EQ(0u, f.recordingStart);
    // Only these three bits are compared, so this line says nothing about other present bits.
    EXPECT_EQ(DVFACTS_VIDEO_SOURCE | DVFACTS_VIDEO_CONTROL | DVFACTS_AUDIO_CONTROL,
              f.present & (DVFACTS_VIDEO_SOURCE | DVFACTS_VIDEO_CONTROL | DVFACTS_AUDIO_CONTROL));
    EXPECT_EQ(1350u, f.videoBlocks);
    EXPECT_EQ(0u, f.videoBlocksFlagged + f.videoBlocksLost);
    // 32 kHz 12-bit in four-channel mode, unlocked; the second pair says
    // "no information".
    EXPECT_EQ(DVFACTS_AUDIO_PRESENT, f.audio[0].state);
    EXPECT_EQ(32000u, f.audio[0].sampleRate);
    EXPECT_EQ(12u, f.audio[0].bits);
    EXPECT_EQ(2u, f.audio[0].channels);
    EXPECT_EQ(0u, f.audio[0].locked);
    // A 525/60 frame lasts 1001/30000 s, which is about 1067.7 samples at 32 kHz. Unlocked audio
    // may stray from that, so a range is checked and not a count.
    EXPECT_GE(f.audio[0].samples, 1053u);
    EXPECT_LE(f.audio[0].samples, 1080u);
    EXPECT_EQ(0u, f.audio[0].errorSamples);
    EXPECT_EQ(DVFACTS_AUDIO_NO_INFO, f.audio[1].state);
    EXPECT_EQ(12u, f.audio[1].bits);
    EXPECT_EQ(0u, f.audio[1].errorSamples);
  }
}

TEST(DvEngineFrameFacts, DeckFramesReportTheirDamage) {
  EnginePtr engine = qel::test::dv::NewEngine();
  // A clogged head: 810 of 1350 video blocks flagged by the deck, audio partly
  // error-coded; VAUX packs only in four of the ten sequences.
  const DV_FRAME_FACTS clog = Facts(engine.get(), Footage("sony_head_clog.dv").Copy(0));
  EXPECT_EQ(1350u, clog.videoBlocks);
  EXPECT_EQ(810u, clog.videoBlocksFlagged);
  EXPECT_EQ(0u, clog.videoBlocksLost);
  EXPECT_EQ("2000-12-03 10:15:57 from 1", Recorded(clog));
  EXPECT_EQ(0u, clog.displayMode);
  EXPECT_EQ(DVFACTS_FIELDS_BOTTOM_FIRST, clog.fieldOrder);
  EXPECT_EQ(0u, clog.copyGeneration);
  // The subcode mixes two time codes (frames 12 and 13); most copies say 12.
  EXPECT_EQ("00:00:00;12", Timecode(clog));
  ASSERT_EQ(DVFACTS_AUDIO_PRESENT, clog.audio[0].state);
  EXPECT_GT(clog.audio[0].errorSamples, 0u);
  EXPECT_LE(clog.audio[0].errorSamples, clog.audio[0].samples);

  // Blank tape between recordings: every block concealed, no packs at all.
  const DV_FRAME_FACTS blank = Facts(engine.get(), Footage("sony_drop_frame.dv").Copy(0));
  EXPECT_EQ(1350u, blank.videoBlocksFlagged);
  EXPECT_EQ(0u, blank.present);
  EXPECT_EQ("none", Timecode(blank));
  EXPECT_EQ("none", Recorded(blank));
  for (const DV_AUDIO_BLOCK_FACTS& a : blank.audio) {
    EXPECT_EQ(DVFACTS_AUDIO_ABSENT, a.state);
    EXPECT_EQ(0u, a.sampleRate | a.samples | a.errorSamples | a.bits | a.channels | a.locked);
  }
  EXPECT_EQ(0xFFu, blank.copyGeneration);
}

// Writes the time code into every 0x13 pack of the frame.
void SetTimecode(std::vector<uint8_t>& frame, const uint8_t (&payload)[4]) {
  // Static storage lets the lambda use the bytes without a capture. The ASSERT below leaves only
  // this helper when no pack was found; the calling test would go on with the frame as it was.
  static uint8_t p[4];
  std::memcpy(p, payload, 4);
  ASSERT_GT(qel::test::dv::EditPacks(frame, 0x13, [](uint8_t* pack) { std::memcpy(pack + 1, p, 4); }), 0);
}

TEST(DvEngineFrameFacts, TimecodesOutsideTheirRangeAreAbsent) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> ntsc = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(3);
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // The digits are BCD and the flags sit in the bits above the tens. 0x69 is 0x40 for drop-frame,
  // tens 2 and units 9, so frame 29; 0xE3 without its two top bits is hour 23.
  struct Case {
    bool pal;
    uint8_t payload[4];  // PC1..PC4: frames, seconds, minutes, hours
    const char* expected;
  } cases[] = {
      {false, {0x00, 0x80, 0x80, 0xC0}, "00:00:00:00"},
      {false, {0x69, 0xD9, 0xD9, 0xE3}, "23:59:59;29"},  // flag bits set around the digits
      {true, {0x64, 0x59, 0x59, 0x23}, "23:59:59:24"},   // DF means nothing at 625/50
      {false, {0x30, 0x00, 0x00, 0x00}, "none"},         // frame 30 at 525/60
      {true, {0x25, 0x00, 0x00, 0x00}, "none"},          // frame 25 at 625/50
      {false, {0x00, 0x60, 0x00, 0x00}, "none"},         // second 60
      {false, {0x00, 0x00, 0x00, 0x24}, "none"},         // hour 24
      {false, {0x0A, 0x00, 0x00, 0x00}, "none"},         // a digit above 9
      {false, {0xFF, 0xFF, 0xFF, 0xFF}, "none"},         // not recorded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A fresh copy for each case, so that no payload is left over from the one before.
    std::vector<uint8_t> frame = c.pal ? pal : ntsc;
    SetTimecode(frame, c.payload);
    EXPECT_EQ(c.expected, Timecode(Facts(engine.get(), frame)));
  }
}

TEST(DvEngineFrameFacts, MostCopiesOfThePackDecide) {
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // The payload runs from frames to hours, the reverse of the text: 12, 34, 56, 01 reads as
  // 01:56:34:12.
  SetTimecode(frame, {0x12, 0x34, 0x56, 0x01});
  // A third of the copies hit by errors: another valid time, or garbage.
  int n = 0;
  // In each run of six copies, numbers 0 and 3 get hour 02, number 1 gets a frame digit above 9,
  // and 2, 4 and 5 stay intact. The true time thus has three copies against two for its rival.
  // Hour 02 is in the very first copy, so taking the first valid pack would fail.
  qel::test::dv::EditPacks(frame, 0x13, [&n](uint8_t* pack) {
    if (n % 3 == 0) pack[4] = 0x02;
    if (n % 3 == 1 && n % 2) pack[1] = 0xFA;
    ++n;
  });
  EXPECT_EQ("01:56:34:12", Timecode(Facts(engine.get(), frame)));
}

TEST(DvEngineFrameFacts, RecordingDateFromVauxThenAauxThenSubcode) {
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
  EXPECT_EQ("2024-05-17 10:20:30 from 1", Recorded(Facts(engine.get(), frame)));

  // VAUX dates only: an impossible day there, another time in AAUX.
  auto setVauxDay = [](uint8_t day) {
    return [day](std::vector<uint8_t>& f) {
      for (uint32_t seq = 0; seq < 10; ++seq)
        for (uint32_t k = 0; k < 3; ++k)
          for (uint32_t p = 0; p < 15; ++p) {
            uint8_t* pack = qel::test::dv::Block(f, seq, 3 + k) + 3 + 5 * p;
            if (pack[0] == 0x62) pack[2] = day;
          }
    };
  };
  setVauxDay(0xC0)(frame);  // day 0
  qel::test::dv::EditPacks(frame, 0x53, [](uint8_t* p) { p[4] = 0xC9; });  // 09 h in AAUX
  EXPECT_EQ("2024-05-17 09:20:30 from 2", Recorded(Facts(engine.get(), frame)));

  // AAUX gone: the subcode's copy (which still says 10 h).
  qel::test::dv::EditPacks(frame, 0x52, [](uint8_t* p) { std::memset(p, 0xFF, 5); });
  EXPECT_EQ("2024-05-17 10:20:30 from 3", Recorded(Facts(engine.get(), frame)));

  // Nowhere valid: month 13.
  qel::test::dv::EditPacks(frame, 0x62, [](uint8_t* p) { p[3] = 0x13; });
  EXPECT_EQ("none", Recorded(Facts(engine.get(), frame)));

}

// Two-digit years as other readers of the packs take them: 69..99 are 19xx,
// 00..68 20xx (ffmpeg's "70" was read as 2070).
TEST(DvEngineFrameFacts, TwoDigitYearsPivotAt69) {
  EnginePtr engine = qel::test::dv::NewEngine();
  struct Case {
    uint8_t bcd;
    const char* recorded;
  } cases[] = {
      {0x95, "1995-05-17 10:20:30 from 1"}, {0x05, "2005-05-17 10:20:30 from 1"},
      {0x70, "1970-05-17 10:20:30 from 1"}, {0x69, "1969-05-17 10:20:30 from 1"},
      {0x68, "2068-05-17 10:20:30 from 1"}, {0x89, "1989-05-17 10:20:30 from 1"},
      {0x00, "2000-05-17 10:20:30 from 1"}, {0x99, "1999-05-17 10:20:30 from 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.bcd));
    std::vector<uint8_t> frame = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
    qel::test::dv::EditPacks(frame, 0x62, [&c](uint8_t* p) { p[4] = c.bcd; });
    EXPECT_EQ(c.recorded, Recorded(Facts(engine.get(), frame)));
  }
}

TEST(DvEngineFrameFacts, ControlPacksGiveAspectFieldsStartAndCopying) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // The copy generation is the top two bits of pc1: 0xBF gives 2. In pc2 a clear top bit marks a
  // start and the low three bits are the display mode. In pc3 bit 7 means both fields, bit 6
  // bottom first and bit 4 interlaced, so 0xBC is both fields, top first, interlaced.
  struct Case {
    uint8_t pc1, pc2, pc3;  // VSC
    uint32_t aspect;
    uint8_t disp, fieldOrder, interlaced, copy, start;
  } cases[] = {
      {0x3F, 0xC8, 0xFC, DVENGINE_ASPECT_4_3, 0, DVFACTS_FIELDS_BOTTOM_FIRST, 1, 0, 0},  // ffmpeg's default
      {0x3F, 0xCA, 0xFC, DVENGINE_ASPECT_16_9, 2, DVFACTS_FIELDS_BOTTOM_FIRST, 1, 0, 0},
      {0x3F, 0xCF, 0xBC, DVENGINE_ASPECT_16_9, 7, DVFACTS_FIELDS_TOP_FIRST, 1, 0, 0},
      {0xFF, 0x48, 0x6C, DVENGINE_ASPECT_4_3, 0, DVFACTS_FIELDS_ONE_FIELD, 0, 3, 1},  // no copy, REC ST 0
      {0xBF, 0xC9, 0xEC, DVENGINE_ASPECT_4_3, 1, DVFACTS_FIELDS_BOTTOM_FIRST, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pc2));
    std::vector<uint8_t> frame = pal;
    // Static so that the lambda needs no capture; it must be assigned for each case before
    // EditPacks runs.
    static Case current;
    current = c;
    ASSERT_GT(qel::test::dv::EditPacks(frame, 0x61, [](uint8_t* p) {
                p[1] = current.pc1;
                p[2] = current.pc2;
                p[3] = current.pc3;
              }),
              0);
    const DV_FRAME_FACTS f = Facts(engine.get(), frame);
    EXPECT_EQ(c.aspect, f.aspect);
    EXPECT_EQ(c.aspect == DVENGINE_ASPECT_16_9 ? 1u : 0u, f.wide);
    EXPECT_EQ(c.disp, f.displayMode);
    EXPECT_EQ(c.fieldOrder, f.fieldOrder);
    EXPECT_EQ(c.interlaced, f.interlaced);
    EXPECT_EQ(c.copy, f.copyGeneration);
    EXPECT_EQ(c.start, f.recordingStart);
  }
  // REC ST of the audio control pack alone marks a start too.
  std::vector<uint8_t> frame = pal;
  // Clears only the top bit of PC2 in the audio control packs. The video control packs keep theirs
  // set, so the start can only come from the audio side.
  qel::test::dv::EditPacks(frame, 0x51, [](uint8_t* p) { p[2] &= 0x7F; });
  EXPECT_EQ(1u, Facts(engine.get(), frame).recordingStart);
}

TEST(DvEngineFrameFacts, FlaggedAndLostVideoBlocksAreCounted) {
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const bool is625 : {false, true}) {
    SCOPED_TRACE(is625);
    std::vector<uint8_t> frame =
        qel::test::dv::LoadStream(is625 ? "pal-420-48k.dv" : "ntsc-411-48k.dv", is625).Copy(0);
    const uint32_t sequences = is625 ? 12 : 10;
    // 135 video blocks a sequence make 1350 for 525/60 and 1620 for 625/50.
    EXPECT_EQ(sequences * 135, Facts(engine.get(), frame).videoBlocks);
    // STA 1010 on block 7 of every sequence, 1110 on block 134 of sequence 0;
    // block 20 of sequences 1 and 2 lost (zeros, another block's ID).
    for (uint32_t seq = 0; seq < sequences; ++seq) qel::test::dv::VideoBlock(frame, seq, 7)[3] |= 0xA0;
    qel::test::dv::VideoBlock(frame, 0, 134)[3] |= 0xE0;
    std::memset(qel::test::dv::VideoBlock(frame, 1, 20), 0, 80);
    // The copied block is intact but carries the ID of place 21, so place 20 counts as lost
    // although it holds readable data.
    std::memcpy(qel::test::dv::VideoBlock(frame, 2, 20), qel::test::dv::VideoBlock(frame, 2, 21), 80);
    const DV_FRAME_FACTS f = Facts(engine.get(), frame);
    // One flagged block a sequence plus block 134 gives 11 for 525/60 and 13 for 625/50. The two
    // lost blocks are counted apart and not here.
    EXPECT_EQ(sequences + 1, f.videoBlocksFlagged);
    EXPECT_EQ(2u, f.videoBlocksLost);
  }
}

TEST(DvEngineFrameFacts, ErrorCodedAndLostSamplesAreCounted) {
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  DV_FRAME_FACTS f = Facts(engine.get(), frame);
  ASSERT_EQ(DVFACTS_AUDIO_PRESENT, f.audio[1].state);
  // 48000 samples a second over 25 frames is 1920. Each half of the frame carries one channel
  // here, hence one channel for each entry.
  EXPECT_EQ(1920u, f.audio[0].samples);
  EXPECT_EQ(1u, f.audio[0].channels);
  EXPECT_EQ(16u, f.audio[0].bits);
  EXPECT_EQ(0u, f.audio[0].errorSamples + f.audio[1].errorSamples);
  // Every slot of the second half error-coded: all its 1920 samples; one
  // audio block of the first half lost: its 1920 / 54 slots that hold one.
  for (uint32_t seq = 6; seq < 12; ++seq)
    for (uint32_t a = 0; a < 9; ++a) std::memset(qel::test::dv::Block(frame, seq, 6 + 16 * a) + 8, 0x80, 72),
        [&] {
          // The memset must come first: it fills the 72 sample bytes with 0x80, and this loop then
          // clears every second one, which leaves the error code 0x80 0x00 in all 36 slots.
          uint8_t* block = qel::test::dv::Block(frame, seq, 6 + 16 * a);
          for (int s = 0; s < 36; ++s) block[8 + 2 * s + 1] = 0x00;
        }();
  std::memset(qel::test::dv::Block(frame, 2, 6 + 16 * 4), 0, 80);
  f = Facts(engine.get(), frame);
  // The six sequences have 54 audio blocks of 36 slots, 1944 in all, but only 1920 hold a sample.
  // The other 24 now carry the error code too and must not be counted.
  EXPECT_EQ(1920u, f.audio[1].errorSamples);
  // 1920 / 54 is about 35.6, so a single block holds 35 or 36 samples depending on its place.
  EXPECT_GE(f.audio[0].errorSamples, 35u);
  EXPECT_LE(f.audio[0].errorSamples, 36u);
}

// 12-bit halves carry a pair of channels in a slot: a slot with both codes
// lost is one sample lost, not two (the count once went above the frame's
// samples: 1282 of 1068 on the clogged-head frame).
TEST(DvEngineFrameFacts, ErrorSamplesOfTwelveBitPairsNeverExceedTheSamples) {
  EnginePtr engine = qel::test::dv::NewEngine();
  std::vector<uint8_t> frame = Footage("sony_good_quality.dv").Copy(0);
  DV_FRAME_FACTS f = Facts(engine.get(), frame);
  ASSERT_EQ(DVFACTS_AUDIO_PRESENT, f.audio[0].state);
  ASSERT_EQ(12u, f.audio[0].bits);
  EXPECT_EQ(0u, f.audio[0].errorSamples);
  // Every pair of the first half error-coded (0x800, 0x800).
  for (uint32_t seq = 0; seq < 5; ++seq) {
    for (uint32_t a = 0; a < 9; ++a) {
      uint8_t* slots = qel::test::dv::Block(frame, seq, 6 + 16 * a) + 8;
      for (int s = 0; s < 24; ++s) {
        slots[3 * s] = 0x80;
        slots[3 * s + 1] = 0x80;
        slots[3 * s + 2] = 0x00;
      }
    }
  }
  f = Facts(engine.get(), frame);
  EXPECT_EQ(f.audio[0].samples, f.audio[0].errorSamples);
  // Only the first code of every pair: still one per sample.
  for (uint32_t seq = 0; seq < 5; ++seq) {
    for (uint32_t a = 0; a < 9; ++a) {
      uint8_t* slots = qel::test::dv::Block(frame, seq, 6 + 16 * a) + 8;
      for (int s = 0; s < 24; ++s) slots[3 * s + 1] = 0x10;
    }
  }
  f = Facts(engine.get(), frame);
  EXPECT_EQ(f.audio[0].samples, f.audio[0].errorSamples);
}

TEST(DvEngineFrameFacts, EveryFieldIsDefinedForAnyBytes) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(1);
  // A fixed seed makes the rounds repeat, so the round number in the trace is enough to find a
  // failing frame again.
  std::mt19937 random(1407);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> frame = pal;
    // Packs and block headers with any values, some blocks lost, or noise.
    for (size_t b = 0; b < frame.size() / 80; ++b) {
      uint8_t* block = frame.data() + 80 * b;
      const uint32_t roll = random() % 100;
      // Every tenth round is pure noise, IDs included, and may be refused. In the others about 40
      // % of the blocks keep their ID and get random contents from byte 3 on, 5 % are zeroed and
      // the rest stay intact.
      if (round % 10 == 9) {
        for (int i = 0; i < 80; ++i) block[i] = static_cast<uint8_t>(random());
      } else if (roll < 40) {
        for (int i = 3; i < 80; ++i) block[i] = static_cast<uint8_t>(random());
      } else if (roll < 45) {
        std::memset(block, 0, 80);
      }
    }
    DV_FRAME_FACTS f;
    std::memset(&f, 0xCC, sizeof f);
    const uint32_t result = engine->GetFrameFacts(frame.data(), static_cast<uint32_t>(frame.size()), &f, sizeof f);
    ASSERT_TRUE(result == DVENGINE_OK || result == DVENGINE_E_NOTDV) << std::hex << result;
    EXPECT_TRUE(qel::test::dv::AreFactsDefined(f));
    // Headers with any values may make the frame 525/60.
    EXPECT_EQ(result == DVENGINE_OK ? (f.is625_50 ? 1620u : 1350u) : 0u, f.videoBlocks);
  }
}

TEST(DvEngineFrameFacts, RefusalsFillTheRecordOrWriteNothing) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const DV_FRAME_FACTS noise =
      Facts(engine.get(), std::vector<uint8_t>(DVENGINE_FRAME_SIZE_625, 0x5A), DVENGINE_E_NOTDV);
  EXPECT_EQ(sizeof(DV_FRAME_FACTS), noise.size);
  EXPECT_EQ(0u, noise.present | noise.videoBlocks | noise.is625_50);
  EXPECT_EQ(0xFFu, noise.displayMode);

  // A 625/50 frame in 120000 bytes.
  std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  pal.resize(DVENGINE_FRAME_SIZE_525);
  // The size is a legal one, but the contents say 625/50, so the answer is a system mismatch. The
  // record is still filled, with nothing marked present.
  EXPECT_EQ(0u, Facts(engine.get(), pal, DVENGINE_E_SYSTEM).present);

  DV_FRAME_FACTS f;
  std::memset(&f, 0xCC, sizeof f);
  const std::vector<uint8_t> ntsc = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
  // These four calls share one record, so the check after them proves that none has written its
  // size field. They cover a record one byte too small, a length that is no frame size, and each
  // null pointer.
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameFacts(ntsc.data(), DVENGINE_FRAME_SIZE_525, &f, sizeof f - 1));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameFacts(ntsc.data(), 100000, &f, sizeof f));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameFacts(nullptr, DVENGINE_FRAME_SIZE_525, &f, sizeof f));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetFrameFacts(ntsc.data(), DVENGINE_FRAME_SIZE_525, nullptr, sizeof f));
  EXPECT_EQ(0xCCCCCCCCu, f.size);
  // A larger record (a later host's) is filled as far as this codec knows.
  std::vector<uint8_t> larger(sizeof(DV_FRAME_FACTS) + 16, 0xEE);
  EXPECT_EQ(DVENGINE_OK, engine->GetFrameFacts(ntsc.data(), DVENGINE_FRAME_SIZE_525,
                                               reinterpret_cast<DV_FRAME_FACTS*>(larger.data()),
                                               static_cast<uint32_t>(larger.size())));
  EXPECT_EQ(0xEEu, larger.back());
}

}  // namespace
