// GetDifBlocks: every DIF block at its place - its section and number, ID,
// STA, impossible pack values, audio slots in use and error-coded - on deck
// footage, on fixture frames and on frames with blocks rewritten; the
// counts must agree with GetFrameFacts', and the decoded video codes with
// what DecodeVideo conceals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DvPackEditor.h"
#include "DvTestFrames.h"
#include "QelDvEngine.h"

namespace {

using qel::test::dv::Block;
using qel::test::dv::EnginePtr;
using qel::test::dv::VideoBlock;

// The outcome of one GetDifBlocks call with the record it filled. The record has no initial value
// of its own, so a Blocks is read only after Describe has made it.
struct Blocks {
  uint32_t result = 0;
  DV_DIF_BLOCKS record;
  // Each DIF sequence takes 150 entries in frame order, so sequence 4, place 89 is entry 689.
  // Neither argument is checked: place must stay below 150 and seq below the record's number of
  // sequences.
  const DV_DIF_BLOCK& At(uint32_t seq, uint32_t place) const { return record.block[seq * 150 + place]; }
};

// Passes the vector's own length as the frame size, so a test picks the system, or a mismatch, by
// resizing the vector. Without flags the video codes are not decoded.
Blocks Describe(IQelDvEngine* engine, const std::vector<uint8_t>& frame, uint32_t flags = 0) {
  Blocks b;
  // The 0xCC fill makes a field the engine leaves unwritten differ from the zeros the tests
  // expect. It also gives two records the same bytes wherever the engine writes nothing, which the
  // memcmp of whole entries below relies on.
  std::memset(&b.record, 0xCC, sizeof b.record);
  b.result = engine->GetDifBlocks(frame.data(), static_cast<uint32_t>(frame.size()), flags, &b.record, sizeof b.record);
  return b;
}

DV_FRAME_FACTS Facts(IQelDvEngine* engine, const std::vector<uint8_t>& frame) {
  DV_FRAME_FACTS facts{};
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. After a failure the caller goes on with whatever the facts then hold.
  EXPECT_EQ(DVENGINE_OK,
            engine->GetFrameFacts(frame.data(), static_cast<uint32_t>(frame.size()), &facts, sizeof facts));
  return facts;
}

// Counts the blocks of a section that have at least one of the given bits. A block with two of
// them counts once in a single call, but twice when the results of two calls are added. Entries
// past record.blocks are not looked at, so a refused frame gives 0.
uint32_t CountState(const Blocks& b, uint8_t section, uint8_t bits) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < b.record.blocks; ++i)
    n += b.record.block[i].section == section && (b.record.block[i].state & bits) != 0;
  return n;
}

// The audio slots of a half, summed over its blocks, and its error slots.
void HalfSlots(const Blocks& b, uint32_t half, uint32_t* used, uint32_t* errors) {
  *used = *errors = 0;
  // The first half of the sequences carries one half of the audio and the rest the other: with 12
  // sequences half 1 is 6 to 11, with 10 it is 5 to 9.
  const uint32_t halfSeqs = b.record.sequences / 2;
  for (uint32_t seq = halfSeqs * half; seq < halfSeqs * (half + 1); ++seq) {
    // The nine audio blocks of a sequence stand 16 places apart, from place 6 to place 134, with
    // 15 video blocks after each.
    for (uint32_t a = 0; a < 9; ++a) {
      *used += b.At(seq, 6 + 16 * a).audioSlots;
      *errors += b.At(seq, 6 + 16 * a).audioErrorSlots;
    }
  }
}

// Takes a frame of each system, with 48 and 32 kHz fixtures and deck footage, and checks the
// layout, the clean state of every block and the sum of the audio slots.
TEST(DvEngineDifBlocks, PlacesSectionsAndSlotsOfIntactFrames) {
  EnginePtr engine = qel::test::dv::NewEngine();
  struct Case {
    const char* name;
    bool is625;
    uint32_t sequences;
  };
  for (const Case& c : {Case{"ntsc-411-48k.dv", false, 10}, Case{"pal-420-48k.dv", true, 12},
                        Case{"pal-420-32k.dv", true, 12}, Case{"footage/sony_good_quality.dv", false, 10}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = qel::test::dv::LoadStream(c.name, c.is625).Copy(1);
    const Blocks b = Describe(engine.get(), frame);
    ASSERT_EQ(DVENGINE_OK, b.result);
    EXPECT_EQ(sizeof(DV_DIF_BLOCKS), b.record.size);
    EXPECT_EQ(c.sequences, b.record.sequences);
    EXPECT_EQ(150 * c.sequences, b.record.blocks);
    EXPECT_EQ(0u, b.record.flags);
    // Places by section and number, in frame order.
    struct Place {
      uint32_t place;
      uint8_t section, number;
    };
    // Video block v stands at place 7 + v + v / 15, since an audio block comes before every 15 of
    // them: 14 is at 21, 15 at 23 and 134 at 149. The pairs 14 and 15 check the step over an audio
    // block.
    for (const Place& p : {Place{0, DVBLOCK_HEADER, 0}, Place{1, DVBLOCK_SUBCODE, 0}, Place{2, DVBLOCK_SUBCODE, 1},
                           Place{3, DVBLOCK_VAUX, 0}, Place{5, DVBLOCK_VAUX, 2}, Place{6, DVBLOCK_AUDIO, 0},
                           Place{7, DVBLOCK_VIDEO, 0}, Place{21, DVBLOCK_VIDEO, 14}, Place{22, DVBLOCK_AUDIO, 1},
                           Place{23, DVBLOCK_VIDEO, 15}, Place{134, DVBLOCK_AUDIO, 8}, Place{149, DVBLOCK_VIDEO, 134}}) {
      // The last sequence is used because a wrong stride or a wrong count of sequences shows most
      // clearly there.
      const DV_DIF_BLOCK& d = b.At(c.sequences - 1, p.place);
      EXPECT_EQ(p.section, d.section) << "place " << p.place;
      EXPECT_EQ(p.number, d.number) << "place " << p.place;
      EXPECT_EQ(c.sequences - 1, d.sequence);
    }
    for (uint32_t i = 0; i < b.record.blocks; ++i) {
      const DV_DIF_BLOCK& d = b.record.block[i];
      EXPECT_EQ(DVBLOCK_IN_PLACE, d.state) << "block " << i;
      // None of the three can be negative, so a sum of zero means that each is zero.
      EXPECT_EQ(0u, d.sta + d.packErrors + d.audioErrorSlots) << "block " << i;
      if (d.section != DVBLOCK_AUDIO) {
        EXPECT_EQ(0u, d.audioSlots) << "block " << i;
      }
    }
    // The array has room for the larger system. For a frame of 10 sequences the entries from 1500
    // on must have been zeroed by the engine, as Describe left 0xCC in them.
    for (uint32_t i = b.record.blocks; i < DVBLOCKS_MAX; ++i) EXPECT_EQ(0u, b.record.block[i].section | b.record.block[i].state);
    // Each sample of a half with audio lies in exactly one slot.
    const DV_FRAME_FACTS f = Facts(engine.get(), frame);
    for (uint32_t half = 0; half < 2; ++half) {
      uint32_t used, errors;
      HalfSlots(b, half, &used, &errors);
      // A half without audio must have no slot in use, whatever sample count the facts give for
      // it. With audio, a slot counted twice or left out would make the sum differ from the
      // samples.
      EXPECT_EQ(f.audio[half].state == DVFACTS_AUDIO_PRESENT ? f.audio[half].samples : 0u, used) << "half " << half;
      EXPECT_EQ(f.audio[half].samples, b.record.audio[half].samples);
      EXPECT_EQ(f.audio[half].bits, b.record.audio[half].bits);
      EXPECT_EQ(f.audio[half].sampleRate, b.record.audio[half].sampleRate);
      EXPECT_EQ(f.audio[half].state, b.record.audio[half].state);
    }
  }
}

// Compares two separate answers of the engine about the same frame, over every frame of the three
// streams, so that the per-block record cannot drift from the frame's totals.
TEST(DvEngineDifBlocks, DeckFootageAgreesWithTheFrameFacts) {
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const char* name : {"sony_head_clog.dv", "sony_drop_frame.dv", "sony_good_quality.dv"}) {
    SCOPED_TRACE(name);
    const qel::test::dv::DvStream s = qel::test::dv::LoadStream(std::string("footage/") + name, false);
    for (uint32_t i = 0; i < s.Frames(); ++i) {
      const std::vector<uint8_t> frame = s.Copy(i);
      const Blocks b = Describe(engine.get(), frame);
      ASSERT_EQ(DVENGINE_OK, b.result);
      const DV_FRAME_FACTS f = Facts(engine.get(), frame);
      const uint32_t videoInPlace = CountState(b, DVBLOCK_VIDEO, DVBLOCK_IN_PLACE);
      EXPECT_EQ(f.videoBlocks - f.videoBlocksLost, videoInPlace);
      // The facts keep one total for flagged blocks, while the record tells an error flag from a
      // replaced block. The two counts add up to that total only if no block has both bits.
      EXPECT_EQ(f.videoBlocksFlagged,
                CountState(b, DVBLOCK_VIDEO, DVBLOCK_FLAGGED) + CountState(b, DVBLOCK_VIDEO, DVBLOCK_REPLACED));
      for (uint32_t half = 0; half < 2; ++half) {
        if (f.audio[half].state != DVFACTS_AUDIO_PRESENT) continue;
        uint32_t used, errors;
        HalfSlots(b, half, &used, &errors);
        EXPECT_EQ(f.audio[half].samples, used);
        EXPECT_EQ(f.audio[half].errorSamples, errors) << "half " << half;
      }
    }
  }
  // The clogged head: the deck put macroblocks of another frame (STA 1010)
  // in 810 places, and error-coded sound; a real frame's packs are possible.
  const Blocks clog =
      Describe(engine.get(), qel::test::dv::LoadStream("footage/sony_head_clog.dv", false).Copy(0));
  EXPECT_EQ(810u, CountState(clog, DVBLOCK_VIDEO, DVBLOCK_REPLACED));
  // A replaced block must not be marked as flagged too, or the sum checked in the loop above would
  // count it twice.
  EXPECT_EQ(0u, CountState(clog, DVBLOCK_VIDEO, DVBLOCK_FLAGGED));
  EXPECT_GT(CountState(clog, DVBLOCK_AUDIO, DVBLOCK_AUDIO_ERRORS), 0u);
  const Blocks good =
      Describe(engine.get(), qel::test::dv::LoadStream("footage/sony_good_quality.dv", false).Copy(0));
  EXPECT_EQ(0u, CountState(good, DVBLOCK_SUBCODE, DVBLOCK_PACK_ERRORS) +
                    CountState(good, DVBLOCK_VAUX, DVBLOCK_PACK_ERRORS) +
                    CountState(good, DVBLOCK_HEADER, DVBLOCK_PACK_ERRORS));
}

// One change to a fixture frame and the block states it must give.
struct Damage {
  // The cases fill this by position, so the order of the fields matters: after seq and place come
  // the whole state, the STA value, the pack errors and the audio error slots.
  const char* what;
  std::function<void(std::vector<uint8_t>&)> edit;
  uint32_t seq, place;
  uint8_t state;  // the block's whole state afterwards
  uint8_t sta, packErrors, audioErrorSlots;
};

TEST(DvEngineDifBlocks, EachKindOfDamageMarksItsBlock) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const std::vector<uint8_t> intact = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // Writes the 16-bit error code 0x8000 into consecutive slots. The data begins at byte 8, after
  // the 3-byte ID and a 5-byte pack, and holds 36 slots of two bytes: slot 3 is bytes 14 and 15,
  // and slot 35 ends at byte 79.
  auto errorCode = [](uint8_t* block, int first, int slots) {
    for (int s = first; s < first + slots; ++s) block[8 + 2 * s] = 0x80, block[9 + 2 * s] = 0x00;
  };
  // Has to be a constant: the braces below narrow an int such as inPlace | DVBLOCK_FLAGGED to
  // uint8_t, which C++ allows only for a constant expression whose value fits.
  const uint8_t inPlace = DVBLOCK_IN_PLACE;
  // The STA is the high nibble of a video block's byte 3. The edits OR it in, so they give exactly
  // 7, 15 and 10 only because the intact frame has STA 0 there. The places follow the video
  // numbering: block 40 is at 7 + 40 + 2 = 49 and block 60 at 7 + 60 + 4 = 71.
  const std::vector<Damage> cases = {
      {"STA 0111: error in the data", [](auto& f) { VideoBlock(f, 3, 40)[3] |= 0x70; }, 3, 7 + 40 + 2,
       inPlace | DVBLOCK_FLAGGED, 7, 0, 0},
      {"STA 1111: error, place unknown", [](auto& f) { VideoBlock(f, 11, 134)[3] |= 0xF0; }, 11, 149,
       inPlace | DVBLOCK_FLAGGED, 15, 0, 0},
      {"STA 1010: replaced from another frame", [](auto& f) { VideoBlock(f, 0, 0)[3] |= 0xA0; }, 0, 7,
       inPlace | DVBLOCK_REPLACED, 10, 0, 0},
      {"video block zeroed by a dropout", [](auto& f) { std::memset(VideoBlock(f, 5, 60), 0, 80); }, 5,
       7 + 60 + 4, 0, 0, 0, 0},
      {"video block of the next place", [](auto& f) { std::memcpy(VideoBlock(f, 2, 9), VideoBlock(f, 2, 10), 80); },
       2, 7 + 9, 0, 0, 0, 0},
      {"audio: two slots error-coded", [&](auto& f) { errorCode(Block(f, 1, 6 + 16 * 2), 3, 2); }, 1, 6 + 32,
       inPlace | DVBLOCK_AUDIO_ERRORS, 0, 0, 2},
      {"audio: every slot error-coded", [&](auto& f) { errorCode(Block(f, 7, 6 + 16 * 8), 0, 36); }, 7, 6 + 128,
       inPlace | DVBLOCK_AUDIO_ERRORS | DVBLOCK_AUDIO_SILENT, 0, 0, 0xFF},
      {"audio block zeroed", [](auto& f) { std::memset(Block(f, 8, 6), 0, 80); }, 8, 6,
       DVBLOCK_AUDIO_ERRORS | DVBLOCK_AUDIO_SILENT, 0, 0, 0xFF},
      {"time code with a minutes digit of 13",
       [](auto& f) { Block(f, 4, 2)[6 + 8 * 1 + 3] = 0x0D; }, 4, 2, inPlace | DVBLOCK_PACK_ERRORS, 0, 1, 0},
      {"recording date on day 0", [](auto& f) {
         // A VAUX block holds 15 packs of 5 bytes after its 3-byte ID. Every date pack among them
         // is changed, by setting its day byte to 0xC0: the top two bits stay set and the day
         // digits are zero.
         for (uint32_t p = 0; p < 15; ++p) {
           uint8_t* pack = Block(f, 9, 3) + 3 + 5 * p;
           if (pack[0] == 0x62) pack[2] = 0xC0;
         }
       }, 9, 3, inPlace | DVBLOCK_PACK_ERRORS, 0, 0xFF, 0},
      {"header with another track application", [](auto& f) { Block(f, 6, 0)[4] ^= 0x01; }, 6, 0,
       inPlace | DVBLOCK_PACK_ERRORS, 0, 1, 0},
      {"subcode block zeroed", [](auto& f) { std::memset(Block(f, 0, 1), 0, 80); }, 0, 1, 0, 0, 0, 0},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the intact frame, so damage does not add up from one case to the next.
    std::vector<uint8_t> frame = intact;
    c.edit(frame);
    const Blocks b = Describe(engine.get(), frame);
    ASSERT_EQ(DVENGINE_OK, b.result);
    const DV_DIF_BLOCK& d = b.At(c.seq, c.place);
    EXPECT_EQ(c.state, d.state);
    EXPECT_EQ(c.sta, d.sta);
    // 0xFF: as many as the block has (every slot in use; every date pack).
    if (c.packErrors == 0xFF) {
      // The test does not count the date packs of the block, so here it asks only that at least
      // one was found wrong.
      EXPECT_GT(d.packErrors, 0u);
    } else {
      EXPECT_EQ(c.packErrors, d.packErrors);
    }
    EXPECT_EQ(c.audioErrorSlots == 0xFF ? d.audioSlots : c.audioErrorSlots, d.audioErrorSlots);
    // Without this the check above would also pass for a block with no slots in use, as 0 equals
    // 0.
    EXPECT_TRUE(c.audioErrorSlots != 0xFF || d.audioSlots > 0);
    // No other block changed.
    const Blocks before = Describe(engine.get(), intact);
    // Shows that damage stays with its own block: the whole entry of every other block must equal
    // the intact frame's byte for byte.
    for (uint32_t i = 0; i < b.record.blocks; ++i) {
      if (i == c.seq * 150 + c.place) continue;
      EXPECT_EQ(0, std::memcmp(&before.record.block[i], &b.record.block[i], sizeof(DV_DIF_BLOCK))) << "block " << i;
    }
  }
}

// A video block whose codes are garbled without a flag is found only by
// decoding them; the frame's picture is then concealed, the intact one's not.
TEST(DvEngineDifBlocks, DecodingFindsGarbledCodesTheHeadersDoNotShow) {
  EnginePtr engine = qel::test::dv::NewEngine();
  for (const bool is625 : {false, true}) {
    SCOPED_TRACE(is625);
    const std::vector<uint8_t> intact =
        qel::test::dv::LoadStream(is625 ? "pal-420-48k.dv" : "ntsc-411-48k.dv", is625).Copy(0);
    const Blocks clean = Describe(engine.get(), intact, DVBLOCKS_DECODE_VIDEO);
    ASSERT_EQ(DVENGINE_OK, clean.result);
    EXPECT_EQ(uint32_t{DVBLOCKS_DECODE_VIDEO}, clean.record.flags);
    EXPECT_EQ(0u, CountState(clean, DVBLOCK_VIDEO, DVBLOCK_UNDECODABLE));

    // Codes of (run 0, amplitude 1) only, in every area of the macroblock:
    // more coefficients than a block has, and no end.
    std::vector<uint8_t> frame = intact;
    uint8_t* mb = VideoBlock(frame, 4, 77);
    // The starts of the six DCT block areas of a macroblock: four of 14 bytes from byte 4, then
    // two of 10 bytes from byte 60, ending at byte 80.
    for (const uint32_t start : {4u, 18u, 32u, 46u, 60u, 70u}) {
      // An area opens with 12 bits that are not coefficient codes (DC, mode and class). They are
      // kept, so clearing starts at the low nibble of the second byte and the memset takes the
      // rest, 12 or 8 bytes.
      mb[start + 1] &= 0xF0;
      std::memset(mb + start + 2, 0, (start < 60 ? 14 : 10) - 2);
    }
    const Blocks headers = Describe(engine.get(), frame);
    EXPECT_EQ(DVBLOCK_IN_PLACE, headers.At(4, 7 + 77 + 5).state);
    const Blocks decoded = Describe(engine.get(), frame, DVBLOCKS_DECODE_VIDEO);
    EXPECT_EQ(DVBLOCK_IN_PLACE | DVBLOCK_UNDECODABLE, decoded.At(4, 7 + 77 + 5).state);
    // Only the garbled macroblock may be marked, although the five macroblocks of a video segment
    // share their spare space for codes.
    EXPECT_EQ(1u, CountState(decoded, DVBLOCK_VIDEO, DVBLOCK_UNDECODABLE));

    std::vector<uint8_t> picture(DvVideoPictureSize(DVVIDEO_FORMAT_PLANAR, 0, is625));
    // The cast gives both pointers one type. A braced list of a const and a non-const pointer
    // would not compile here.
    for (const std::vector<uint8_t>* f : {&intact, static_cast<const std::vector<uint8_t>*>(&frame)}) {
      // Set anew for each frame, because DecodeVideo takes them by pointer and may change them.
      uint32_t fs = static_cast<uint32_t>(f->size()), room = static_cast<uint32_t>(picture.size()),
               format = DVVIDEO_FORMAT_PLANAR;
      EXPECT_EQ(f == &intact ? DVENGINE_OK : DVENGINE_W_CONCEALED,
                engine->DecodeVideo(f->data(), picture.data(), &fs, &room, &format, 0));
    }
    // A block flagged in error is not decoded, so it is not undecodable.
    VideoBlock(frame, 4, 77)[3] |= 0x70;
    EXPECT_EQ(DVBLOCK_IN_PLACE | DVBLOCK_FLAGGED, Describe(engine.get(), frame, DVBLOCKS_DECODE_VIDEO).At(4, 7 + 77 + 5).state);
  }
}

// There are two kinds of refusal: a frame that is read and turned down gives a zeroed record with
// its size set, while a wrong argument leaves the caller's memory as it was.
TEST(DvEngineDifBlocks, RefusalsZeroTheRecordOrWriteNothing) {
  EnginePtr engine = qel::test::dv::NewEngine();
  const Blocks noise = Describe(engine.get(), std::vector<uint8_t>(DVENGINE_FRAME_SIZE_625, 0x5A));
  EXPECT_EQ(DVENGINE_E_NOTDV, noise.result);
  EXPECT_EQ(sizeof(DV_DIF_BLOCKS), noise.record.size);
  // Samples fields from the start to the end of the record. Describe filled it with 0xCC, so the
  // zeros must come from the engine.
  EXPECT_EQ(0u, noise.record.sequences + noise.record.blocks + noise.record.block[0].state +
                    noise.record.block[DVBLOCKS_MAX - 1].section + noise.record.audio[1].samples);

  std::vector<uint8_t> pal = qel::test::dv::LoadStream("pal-420-48k.dv", true).Copy(0);
  // Cuts 12 sequences to 10, from 144000 to 120000 bytes. The blocks still say 625 lines while the
  // size says 525, which has a result of its own and is not reported as noise.
  pal.resize(DVENGINE_FRAME_SIZE_525);
  const Blocks system = Describe(engine.get(), pal);
  EXPECT_EQ(DVENGINE_E_SYSTEM, system.result);
  EXPECT_EQ(0u, system.record.blocks);

  DV_DIF_BLOCKS d;
  std::memset(&d, 0xCC, sizeof d);
  const std::vector<uint8_t> ntsc = qel::test::dv::LoadStream("ntsc-411-48k.dv", false).Copy(0);
  // Each of these five calls has just one wrong argument, so each check is reached alone: record
  // size, frame size, frame pointer, record pointer and flags.
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetDifBlocks(ntsc.data(), DVENGINE_FRAME_SIZE_525, 0, &d, sizeof d - 1));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetDifBlocks(ntsc.data(), 100000, 0, &d, sizeof d));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetDifBlocks(nullptr, DVENGINE_FRAME_SIZE_525, 0, &d, sizeof d));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetDifBlocks(ntsc.data(), DVENGINE_FRAME_SIZE_525, 0, nullptr, sizeof d));
  EXPECT_EQ(DVENGINE_E_ARGUMENT, engine->GetDifBlocks(ntsc.data(), DVENGINE_FRAME_SIZE_525, 0x2, &d, sizeof d));
  // A single look after all the calls is enough: had any of them set the size or zeroed the
  // record, the 0xCC fill would be gone.
  EXPECT_EQ(0xCCCCCCCCu, d.size);
}

}  // namespace
