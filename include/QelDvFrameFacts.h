// QelDvFrameFacts.h - what one DV frame says about its recording, as the
// codec's GetFrameFacts (IQelDvEngine, the operation after Release) hands it
// out: time code, recording date and time, recording start, display aspect,
// field order, audio modes, copy generation, and damage; and the records of
// GetFrameDamage (damage per DIF sequence) and GetDifBlocks (every DIF block).
//
// Every field is defined for every frame the codec accepts: a fact the
// frame does not carry (its packs are missing, "no information", or hold
// impossible values) is reported as absent by its bit in `present` and its
// fields are 0, or 0xFF where a byte names a code. The layout is the same
// on 32- and 64-bit hosts and is pinned below.
//
// Sources (IEC 61834-4 packs): time code from pack 0x13 of the subcode; the
// recording date and time from VAUX packs 0x62/0x63, else AAUX 0x52/0x53,
// else subcode 0x62/0x63; aspect, field order and copy generation from the
// VAUX source control pack 0x61 (copy generation from the AAUX source
// control pack 0x51 when the frame has no VAUX one); the recording-start
// flag from REC ST of either control pack. A value written in many slots of
// a frame is taken as most of its valid slots give it, so a few slots hit
// by a dropout are outvoted.
#ifndef QEL_DV_FRAME_FACTS_H
#define QEL_DV_FRAME_FACTS_H

#include <stddef.h>
#include <stdint.h>

// Bits of DV_FRAME_FACTS::present.
enum : uint32_t {
  DVFACTS_TIMECODE = 0x01,        // timecode holds a valid time code
  DVFACTS_RECORDING_TIME = 0x02,  // recorded holds a valid date and time
  DVFACTS_VIDEO_CONTROL = 0x04,   // the frame has a VAUX source control pack
  DVFACTS_AUDIO_CONTROL = 0x08,   // the frame has an AAUX source control pack
  DVFACTS_VIDEO_SOURCE = 0x10,    // the frame has a VAUX source pack
};

// DV_RECORDING_TIME::source: where the date and time were found.
enum : uint8_t {
  DVFACTS_FROM_NONE = 0,
  DVFACTS_FROM_VAUX = 1,
  DVFACTS_FROM_AAUX = 2,
  DVFACTS_FROM_SUBCODE = 3,
};

// DV_AUDIO_BLOCK_FACTS::state.
enum : uint8_t {
  DVFACTS_AUDIO_ABSENT = 0,   // no valid AAUX source pack in this half
  DVFACTS_AUDIO_PRESENT = 1,  // the half records audio
  DVFACTS_AUDIO_NO_INFO = 2,  // its AAUX source pack says "no information" (AUDIO MODE 1111)
};

// DV_FRAME_FACTS::fieldOrder.
enum : uint8_t {
  DVFACTS_FIELDS_UNKNOWN = 0,       // no VAUX source control pack
  DVFACTS_FIELDS_BOTTOM_FIRST = 1,  // both fields, field 1 first (FF 1, FS 1): bottom field first
  DVFACTS_FIELDS_TOP_FIRST = 2,     // both fields, field 2 first (FF 1, FS 0)
  DVFACTS_FIELDS_ONE_FIELD = 3,     // one field shown twice (FF 0)
};

// SMPTE 12M time code of pack 0x13. dropFrame is the DF flag (525/60 only,
// 0 at 625/50).
struct DV_TIMECODE {
  uint8_t hours;    // 0..23
  uint8_t minutes;  // 0..59
  uint8_t seconds;  // 0..59
  uint8_t frames;   // 0..29 (525/60), 0..24 (625/50)
  uint8_t dropFrame;
  uint8_t reserved[3];
};

// Date and time of the recording as the camera's clock gave it (no time
// zone applied). Two-digit years 69..99 are 19xx, 00..68 20xx.
struct DV_RECORDING_TIME {
  uint16_t year;
  uint8_t month;  // 1..12
  uint8_t day;    // 1..31
  uint8_t hours;
  uint8_t minutes;
  uint8_t seconds;
  uint8_t source;  // DVFACTS_FROM_*
};

// One half of the frame's audio (its "audio block": DIF sequences 0..n/2-1
// or n/2..n-1), as its AAUX source pack describes it. 16-bit audio keeps
// one channel of the stereo pair in each half; 12-bit audio a whole pair.
struct DV_AUDIO_BLOCK_FACTS {
  uint32_t sampleRate;    // 48000, 44100 or 32000; 0 when absent
  uint32_t samples;       // samples this frame holds (AF_SIZE), per channel
  uint32_t errorSamples;  // of those, how many have a channel not recorded (error code 0x8000 / 0x800, block lost)
  uint8_t bits;           // 16 or 12; 0 when absent
  uint8_t channels;       // channels this half carries: 1 (16-bit) or 2 (12-bit); 0 when absent
  uint8_t state;          // DVFACTS_AUDIO_*
  uint8_t locked;         // 1: locked audio (LF 0), 0: unlocked
};

struct DV_FRAME_FACTS {
  uint32_t size;     // bytes of this record the codec filled: sizeof(DV_FRAME_FACTS)
  uint32_t present;  // DVFACTS_* bits
  DV_TIMECODE timecode;
  DV_RECORDING_TIME recorded;
  uint32_t aspect;  // display aspect, numerator << 16 | denominator: 4:3 or 16:9
  uint8_t is625_50;
  uint8_t recordingStart;  // 1: REC ST of a control pack marks the first frame of a recording
  uint8_t displayMode;     // DISP (VSC PC2 b2..b0), 0xFF without a VAUX source control pack
  uint8_t wide;            // 1 when DISP says 16:9 (010; 111 in IEC 61834 streams)
  uint8_t fieldOrder;      // DVFACTS_FIELDS_*
  uint8_t interlaced;      // IL (VSC PC3 b4): 1 interlaced, 0 not; 0xFF unknown
  uint8_t copyGeneration;  // CGMS: 0 copy free, 2 one generation, 3 no copy; 0xFF unknown
  uint8_t reserved;
  // Video damage: of the frame's videoBlocks DIF blocks (1350 or 1620),
  // those in their place whose STA reports an error or concealment, and
  // those lost (another block's ID, or none, at their place), which
  // cannot be decoded.
  uint32_t videoBlocks;
  uint32_t videoBlocksFlagged;
  uint32_t videoBlocksLost;
  DV_AUDIO_BLOCK_FACTS audio[2];
};

static_assert(sizeof(DV_TIMECODE) == 8 && sizeof(DV_RECORDING_TIME) == 8, "time record layouts");
static_assert(sizeof(DV_AUDIO_BLOCK_FACTS) == 16 && offsetof(DV_AUDIO_BLOCK_FACTS, bits) == 12,
              "DV_AUDIO_BLOCK_FACTS layout");
static_assert(offsetof(DV_FRAME_FACTS, timecode) == 8 && offsetof(DV_FRAME_FACTS, recorded) == 16 &&
                  offsetof(DV_FRAME_FACTS, aspect) == 24 && offsetof(DV_FRAME_FACTS, is625_50) == 28 &&
                  offsetof(DV_FRAME_FACTS, videoBlocks) == 36 && offsetof(DV_FRAME_FACTS, audio) == 48 &&
                  sizeof(DV_FRAME_FACTS) == 80,
              "DV_FRAME_FACTS layout (32- and 64-bit alike)");

// The damage of one frame per DIF sequence, as the codec's GetFrameDamage
// (the operation after GetFrameFacts) hands it out, from block headers and
// audio slots alone. Sequences past `sequences` are 0.
enum : uint32_t {
  DVFACTS_MAX_SEQUENCES = 12,
  DVFACTS_STA_VALUES = 16,
};
struct DV_FRAME_DAMAGE {
  uint32_t size;       // bytes of this record the codec filled: sizeof(DV_FRAME_DAMAGE)
  uint32_t sequences;  // DIF sequences of the frame: 10 (525/60) or 12 (625/50); 0 for no DV
  // Video blocks in their place by the STA value of their header (byte 3
  // b7..b4): sta[seq][0] error-free, sta[seq][v] those with STA v. Their
  // sum with videoLost[seq] is 135.
  uint16_t sta[DVFACTS_MAX_SEQUENCES][DVFACTS_STA_VALUES];
  // Video places holding another block's ID (a dropout): no STA to read.
  uint16_t videoLost[DVFACTS_MAX_SEQUENCES];
  // Audio blocks (of 9) of a half with audio whose every sample this frame
  // uses is the error code (0x8000, 0x800 at 12 bits), or that lost the ID
  // of their place: blocks that recorded no sound.
  uint16_t audioErrorBlocks[DVFACTS_MAX_SEQUENCES];
};

static_assert(offsetof(DV_FRAME_DAMAGE, sta) == 8 && offsetof(DV_FRAME_DAMAGE, videoLost) == 392 &&
                  offsetof(DV_FRAME_DAMAGE, audioErrorBlocks) == 416 && sizeof(DV_FRAME_DAMAGE) == 440,
              "DV_FRAME_DAMAGE layout (32- and 64-bit alike)");

// Every DIF block of one frame at its place, as the codec's GetDifBlocks
// (the operation after GetFrameDamage) hands them out, from block headers,
// packs and audio slots, and, when asked, from decoding the video codes:
// what a host needs to choose between copies of one block from several
// transfers of a tape. block[seq * 150 + b] is block b (0..149) of DIF
// sequence seq, in frame order; blocks past `blocks` are 0.
enum : uint32_t {
  DVBLOCKS_MAX = 1800,            // 12 DIF sequences of 150 blocks
  DVBLOCKS_DECODE_VIDEO = 0x1,    // GetDifBlocks' flag: decode the video codes (DVBLOCK_UNDECODABLE)
};

// DV_DIF_BLOCK::section: the section of the block's place (IEC 61834-2:
// header 0, subcode 1-2, VAUX 3-5, then nine times an audio block and 15
// video blocks), whatever the block holds.
enum : uint8_t {
  DVBLOCK_HEADER = 0,
  DVBLOCK_SUBCODE = 1,
  DVBLOCK_VAUX = 2,
  DVBLOCK_AUDIO = 3,
  DVBLOCK_VIDEO = 4,
};

// Bits of DV_DIF_BLOCK::state.
enum : uint8_t {
  DVBLOCK_IN_PLACE = 0x01,       // its ID names its place (section, sequence, number); without it the
                                 // block is lost (a dropout, or a block of another place)
  DVBLOCK_FLAGGED = 0x02,        // video: STA reports an error in its data (odd STA values)
  DVBLOCK_REPLACED = 0x04,       // video: STA says the deck put a macroblock of another frame there
                                 // (even STA values 2 to 14)
  DVBLOCK_UNDECODABLE = 0x08,    // video, with DVBLOCKS_DECODE_VIDEO: in place and not flagged, but its
                                 // codes do not decode (it runs past its coefficients or finds no end)
  DVBLOCK_PACK_ERRORS = 0x10,    // header, subcode, VAUX: packErrors is not 0
  DVBLOCK_AUDIO_ERRORS = 0x20,   // audio: some slot this frame uses holds the error code
  DVBLOCK_AUDIO_SILENT = 0x40,   // audio: every slot it uses is the error code, or it is not in place
};

struct DV_DIF_BLOCK {
  uint8_t section;   // DVBLOCK_HEADER .. DVBLOCK_VIDEO, of its place
  uint8_t sequence;  // DIF sequence of its place
  uint8_t number;    // its place's number in the section of the sequence (DBN: video 0..134, audio 0..8)
  uint8_t state;     // DVBLOCK_* bits
  uint8_t sta;       // video in place: STA (byte 3 b7..b4); 0 otherwise
  // Header, subcode, VAUX in place: packs whose values no recording has
  // (a time code, date or time with a digit out of range; a header whose
  // system or track application differs from the frame's). 0 otherwise.
  uint8_t packErrors;
  uint8_t audioSlots;       // audio: the slots of this block that the half's samples use (0..36)
  uint8_t audioErrorSlots;  // of them, those holding the error code (0x8000; 0x800 in either half of a
                            // 12-bit pair); all of them for a block not in place
};

// The audio of one half (DIF sequences 0..n/2-1 or n/2..n-1) as the
// frame's AAUX source packs give it: the slot counts of its blocks follow
// from it. Two copies of a half can be mixed block by block only when these
// agree.
struct DV_DIF_AUDIO_HALF {
  uint32_t samples;     // per channel; 0 when absent
  uint32_t sampleRate;  // 0 when absent
  uint8_t bits;         // 16 or 12; 0 when absent
  uint8_t state;        // DVFACTS_AUDIO_*
  uint8_t audioMode;    // AUDIO MODE (AS PC2 b3..b0); 0xFF when absent
  uint8_t locked;
};

struct DV_DIF_BLOCKS {
  uint32_t size;       // bytes of this record the codec filled: sizeof(DV_DIF_BLOCKS)
  uint32_t sequences;  // 10 (525/60) or 12 (625/50); 0 for no DV
  uint32_t blocks;     // 150 x sequences
  uint32_t flags;      // the DVBLOCKS_ flags the record was made with
  DV_DIF_AUDIO_HALF audio[2];
  DV_DIF_BLOCK block[DVBLOCKS_MAX];
};

static_assert(sizeof(DV_DIF_BLOCK) == 8 && offsetof(DV_DIF_BLOCK, sta) == 4 &&
                  offsetof(DV_DIF_BLOCK, audioErrorSlots) == 7,
              "DV_DIF_BLOCK layout");
static_assert(sizeof(DV_DIF_AUDIO_HALF) == 12 && offsetof(DV_DIF_AUDIO_HALF, bits) == 8,
              "DV_DIF_AUDIO_HALF layout");
static_assert(offsetof(DV_DIF_BLOCKS, audio) == 16 && offsetof(DV_DIF_BLOCKS, block) == 40 &&
                  sizeof(DV_DIF_BLOCKS) == 40 + 8 * DVBLOCKS_MAX,
              "DV_DIF_BLOCKS layout (32- and 64-bit alike)");

#endif  // QEL_DV_FRAME_FACTS_H
