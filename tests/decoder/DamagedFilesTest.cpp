// Damaged tapes end to end, through the exported interface with the real
// codec: type-1 files of real and ffmpeg-made frames, one frame (or the
// first ones) damaged in each way a table lists. Every file opens and is
// described; every frame gives a picture of the file's size; the intact
// frames' pictures and every intact sample equal those of the undamaged
// file at the same places, so no later sample moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"
#include "support/AviBuilder.h"
#include "support/DvAudioWriter.h"
#include "support/TempFile.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::test;
using Frame = std::vector<uint8_t>;

const fs::path kData = QEL_TEST_DATA_DIR;

struct Source {
  const char* file;
  bool is625;
  uint32_t frames;  // frames of the file built from it (its frames repeated)
};

const Source kSources[] = {
    {"pal-420-48k.dv", true, 12},
    {"ntsc-411-48k.dv", false, 12},
    {"footage/sony_good_quality.dv", false, 10},  // 12-bit 32 kHz from a camcorder
};

uint8_t* Block(Frame& f, uint32_t seq, uint32_t index) { return f.data() + 12000 * seq + 80 * index; }
uint32_t Sequences(const Frame& f) { return f.size() == DVENGINE_FRAME_SIZE_625 ? 12 : 10; }

// What a damage does to one frame's picture and sound.
enum class Picture { Decoded, Concealed, Replaced };  // codec's W_CONCEALED / a stand-in (DVAVI_W_CONCEALED)
enum class Sound { Kept, Concealed, Silent };

struct Damage {
  const char* name;
  std::function<void(Frame&)> apply;  // on the damaged frame (its size may change)
  Picture picture;
  Sound sound;
  uint32_t frame = 5;  // which frame; kStart: frames 0..2
};
constexpr uint32_t kStart = 0xFFFFFFFF;

void EveryAudioBlock(Frame& f, const std::function<void(uint8_t*)>& fn) {
  for (uint32_t seq = 0; seq < Sequences(f); ++seq) {
    for (uint32_t a = 0; a < 9; ++a) fn(Block(f, seq, 6 + 16 * a));
  }
}

// A frame of the other system for a file of `is625`: stored in the file's
// frame size (cut or padded), or whole (a chunk of the other size).
Frame OtherSystemFrame(bool is625, bool inFileSize) {
  const std::vector<uint8_t> other = ReadBytes(kData / (is625 ? "ntsc-411-48k.dv" : "pal-420-48k.dv"));
  Frame f(inFileSize == is625 ? DVENGINE_FRAME_SIZE_625 : DVENGINE_FRAME_SIZE_525, 0);
  const size_t otherSize = is625 ? DVENGINE_FRAME_SIZE_525 : DVENGINE_FRAME_SIZE_625;
  std::memcpy(f.data(), other.data(), std::min(f.size(), otherSize));
  return f;
}

const Damage kDamage[] = {
    {"zeroed DIF sequence", [](Frame& f) { std::memset(Block(f, 2, 0), 0, 12000); }, Picture::Decoded,
     Sound::Concealed},
    {"garbage video blocks",
     [](Frame& f) {
       for (uint32_t b = 3; b < 135; b += 11) {
         uint8_t* v = Block(f, 1, 7 + b + b / 15);
         for (uint32_t i = 4; i < 80; ++i) v[i] = static_cast<uint8_t>(i * 37 + b);
       }
     },
     Picture::Decoded, Sound::Kept},
    {"STA set", [](Frame& f) {
       for (uint32_t b = 0; b < 135; b += 4) Block(f, 3, 7 + b + b / 15)[3] |= 0xF0;
     }, Picture::Decoded, Sound::Kept},
    {"wrong section IDs (most blocks)",
     [](Frame& f) {
       for (uint32_t i = 0; i < f.size(); i += 80) f[i] = static_cast<uint8_t>(f[i] ^ 0xA0);
     },
     Picture::Replaced, Sound::Silent},
    {"AAUX gone", [](Frame& f) { EveryAudioBlock(f, [](uint8_t* a) { std::memset(a + 3, 0xFF, 5); }); },
     Picture::Decoded, Sound::Silent},
    {"error-coded samples",
     [](Frame& f) {
       EveryAudioBlock(f, [](uint8_t* a) {
         for (uint32_t s = 8; s + 3 <= 80; s += 9) a[s] = 0x80, a[s + 1] = 0x00, a[s + 2] &= 0x0F;
       });
     },
     Picture::Decoded, Sound::Concealed},
    {"wrong system", nullptr, Picture::Replaced, Sound::Silent},
    {"wrong system in its own chunk size", [](Frame& f) { f = OtherSystemFrame(f.size() == DVENGINE_FRAME_SIZE_625, false); },
     Picture::Replaced, Sound::Silent},
    {"short frame (second half lost)", [](Frame& f) { std::memset(f.data() + f.size() / 2, 0, f.size() / 2); },
     Picture::Decoded, Sound::Concealed},
    {"damaged start: three frames of noise",
     [](Frame& f) {
       for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
     },
     Picture::Replaced, Sound::Silent, kStart},
};


struct Opened {
  CQelDvAviDecode* d = nullptr;
  QEL_MEDIA_INFO* info = nullptr;
  ~Opened() {
    if (d && info) d->ReleaseMediaInfo(info);
    if (d) d->Release();
  }
};

bool Open(Opened& o, const fs::path& path) {
  QEL_OPEN_MODE mode = {0, {0, 0, 0}};
  if (QelCreateDvAviDecode(&o.d, Wide(path).c_str(), mode) != DVAVI_OK || !o.d) return false;
  return o.d->GetMediaInfo(&o.info) == DVAVI_OK && o.info;
}

fs::path Write(const TempDir& dir, const std::string& name, const std::vector<Frame>& frames, bool is625) {
  AviLayout layout;
  layout.kind = AviKind::Type1;
  layout.system = is625 ? DvSystem::System625_50 : DvSystem::System525_60;
  layout.frameCount = static_cast<uint32_t>(frames.size());
  layout.frameData = [&frames](uint32_t f) { return frames[f]; };
  const fs::path path = dir.File(name);
  EXPECT_TRUE(AviBuilder(layout).WriteToFile(Wide(path), nullptr));
  return path;
}

std::vector<uint8_t> Picture(CQelDvAviDecode* d, uint32_t frame, bool is625, uint32_t* result) {
  std::vector<uint8_t> out(720 * (is625 ? 576 : 480) * 3, 0x5A);
  uint32_t size = static_cast<uint32_t>(out.size()), format = DVVIDEO_FORMAT_BGR24;
  *result = d->GetVideoFrame(frame, out.data(), &size, &format, 0);
  return out;
}

std::vector<int16_t> Sound(CQelDvAviDecode* d, int64_t samples, uint32_t* result) {
  std::vector<int16_t> pcm(static_cast<size_t>(samples) * 2);
  uint32_t count = static_cast<uint32_t>(samples), size = static_cast<uint32_t>(pcm.size() * 2);
  *result = d->GetAudio(0, &count, pcm.data(), &size, 2, 0, 1);
  pcm.resize(size / 2);
  return pcm;
}

TEST(DamagedFiles, EveryKindOfDamageOpensAndDeliversTheIntactFramesAndSamples) {
  TempDir dir("qel-damaged");
  for (const Source& s : kSources) {
    const uint32_t frameSize = DvStoredFrameSize(s.is625);
    const std::vector<uint8_t> dv = ReadBytes(kData / s.file);
    ASSERT_GE(dv.size(), frameSize);
    const uint32_t stored = static_cast<uint32_t>(dv.size() / frameSize);
    std::vector<Frame> clean;
    for (uint32_t f = 0; f < s.frames; ++f) {
      clean.emplace_back(dv.begin() + static_cast<size_t>(f % stored) * frameSize,
                         dv.begin() + static_cast<size_t>(f % stored + 1) * frameSize);
    }
    Opened good;
    ASSERT_TRUE(Open(good, Write(dir, "clean.avi", clean, s.is625)));
    const int64_t stated = good.info->audioStreams.at(0)->sampleCount;

    // Where each frame's samples lie in the clean file: the codec's count of
    // each (the files are shorter than a period, so no period end adjusts them).
    std::vector<int64_t> firstSample(s.frames + 1, 0);
    IQelDvEngine* engine = CreateQelDvEngine();
    ASSERT_NE(engine, nullptr);
    const QEL_AUDIO_INFO& a0 = *good.info->audioStreams.at(0);
    for (uint32_t f = 0; f < s.frames; ++f) {
      uint32_t count = 0;
      ASSERT_EQ(engine->GetFrameSampleCount(clean[f].data(), &count, s.is625, 0, a0.channels, a0.sampleRate), 0u);
      firstSample[f + 1] = firstSample[f] + count;
    }
    engine->Release();
    const int64_t samples = firstSample[s.frames];
    uint32_t r = 0;
    const std::vector<int16_t> goodSound = Sound(good.d, samples, &r);
    ASSERT_EQ(r, DVAVI_OK);

    for (const Damage& damage : kDamage) {
      SCOPED_TRACE(std::string(s.file) + ": " + damage.name);
      std::vector<Frame> frames = clean;
      std::vector<uint32_t> hit;
      if (damage.frame == kStart) {
        hit = {0, 1, 2};
      } else {
        hit = {damage.frame};
      }
      for (uint32_t f : hit) {
        if (damage.apply) {
          damage.apply(frames[f]);
        } else {
          frames[f] = OtherSystemFrame(s.is625, true);
        }
      }
      Opened o;
      ASSERT_TRUE(Open(o, Write(dir, "damaged.avi", frames, s.is625)));
      const QEL_VIDEO_INFO& v = *o.info->videoStreams.at(0);
      EXPECT_EQ(v.frameCount, s.frames);
      EXPECT_EQ(v.is625_50, s.is625 ? 1u : 0u);
      ASSERT_EQ(o.info->audioStreams.size(), good.info->audioStreams.size());
      EXPECT_EQ(o.info->audioStreams[0]->sampleCount, stated);

      for (uint32_t f = 0; f < s.frames; ++f) {
        uint32_t want = 0, got = 0;
        const std::vector<uint8_t> a = Picture(good.d, f, s.is625, &want);
        const std::vector<uint8_t> b = Picture(o.d, f, s.is625, &got);
        const bool damaged = std::find(hit.begin(), hit.end(), f) != hit.end();
        if (!damaged) {
          EXPECT_EQ(got, want) << "frame " << f;
          EXPECT_TRUE(a == b) << "intact frame " << f << " differs";
          continue;
        }
        switch (damage.picture) {
          case Picture::Decoded: EXPECT_TRUE(got == DVAVI_OK || got == DVENGINE_W_CONCEALED) << std::hex << got; break;
          case Picture::Concealed: EXPECT_EQ(got, DVENGINE_W_CONCEALED); break;
          case Picture::Replaced:
            EXPECT_EQ(got, DVAVI_W_CONCEALED) << std::hex << got;
            if (f > 0 && damage.frame != kStart) {  // the frame before stands in
              uint32_t before = 0;
              EXPECT_TRUE(b == Picture(good.d, f - 1, s.is625, &before));
            }
            break;
        }
      }

      // The sound expected: the clean frames' samples in place; a silent
      // frame holds its place's count (locked audio: the clean count), or the
      // nominal count where unlocked audio has no place to tell it.
      std::vector<int16_t> expected;
      std::vector<bool> checked;
      for (uint32_t f = 0; f < s.frames; ++f) {
        const bool damaged = std::find(hit.begin(), hit.end(), f) != hit.end();
        if (damaged && damage.sound == Sound::Silent) {
          const int64_t count = s.is625 || a0.sampleRate == 48000 ? firstSample[f + 1] - firstSample[f]
                                                                   : int64_t{a0.sampleRate} * 1001 / 30000;
          expected.insert(expected.end(), static_cast<size_t>(2 * count), 0);
          checked.insert(checked.end(), static_cast<size_t>(2 * count), true);
          continue;
        }
        expected.insert(expected.end(), goodSound.begin() + 2 * firstSample[f],
                        goodSound.begin() + 2 * firstSample[f + 1]);
        checked.insert(checked.end(), static_cast<size_t>(2 * (firstSample[f + 1] - firstSample[f])),
                       !damaged || damage.sound == Sound::Kept);
      }
      const std::vector<int16_t> sound = Sound(o.d, static_cast<int64_t>(expected.size() / 2), &r);
      ASSERT_EQ(sound.size(), expected.size());
      switch (damage.sound) {
        case Sound::Kept: EXPECT_EQ(r, DVAVI_OK); break;
        // 12-bit audio: a lost second half may hold only the silent pair.
        case Sound::Concealed: EXPECT_TRUE(r == DVAVI_W_CONCEALED || r == DVAVI_W_AUDIOSILENCE || r == DVAVI_OK); break;
        case Sound::Silent: EXPECT_EQ(r, DVAVI_W_AUDIOSILENCE); break;
      }
      for (size_t i = 0; i < expected.size(); ++i) {
        if (!checked[i]) continue;
        ASSERT_EQ(sound[i], expected[i]) << "sample " << i / 2 << " channel " << i % 2;
      }
    }
  }
}

// A capture that begins on blank tape: its first frame is DV but has no
// AAUX, so the audio layout comes from the first frame that has one. The
// blank frame is silence of the nominal count (unlocked 32 kHz), and every
// later sample is ffmpeg's extraction of the same stream, as a type-1 file
// and as raw DV.
TEST(DamagedFiles, CaptureStartingOnBlankTapeKeepsItsSound) {
#if defined(_WIN32)
  GTEST_SKIP() << "ffmpeg is not run from the Windows build";
#else
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not on PATH";
  TempDir dir("qel-blank-start");
  const std::vector<uint8_t> blank = ReadBytes(kData / "footage/sony_drop_frame.dv");
  const std::vector<uint8_t> recording = ReadBytes(kData / "footage/sony_good_quality.dv");
  ASSERT_EQ(blank.size(), size_t{DVENGINE_FRAME_SIZE_525});
  std::vector<uint8_t> joined = blank;
  joined.insert(joined.end(), recording.begin(), recording.end());
  const fs::path raw = dir.File("joined.dv");
  ASSERT_TRUE(WriteBytes(raw, joined));
  std::vector<Frame> frames;
  for (size_t at = 0; at + DVENGINE_FRAME_SIZE_525 <= joined.size(); at += DVENGINE_FRAME_SIZE_525) {
    frames.emplace_back(joined.begin() + static_cast<std::ptrdiff_t>(at),
                        joined.begin() + static_cast<std::ptrdiff_t>(at + DVENGINE_FRAME_SIZE_525));
  }
  const fs::path avi = Write(dir, "joined.avi", frames, false);

  const fs::path out = dir.File("ffmpeg.s16le");
  const std::string command = "ffmpeg -hide_banner -loglevel quiet -nostdin -y -f dv -i \"" + raw.string() +
                              "\" -map 0:a:0 -f s16le -c:a pcm_s16le \"" + out.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> bytes = ReadBytes(out);
  std::vector<int16_t> theirs(bytes.size() / 2);
  std::memcpy(theirs.data(), bytes.data(), theirs.size() * 2);
  ASSERT_GT(theirs.size(), 2u * 1000 * (frames.size() - 1));  // the recording's frames

  const int64_t silence = 32000 * 1001 / 30000;  // the blank frame: nominal count
  for (const fs::path& path : {avi, raw}) {
    SCOPED_TRACE(path.filename().string());
    Opened o;
    ASSERT_TRUE(Open(o, path));
    EXPECT_EQ(o.info->videoStreams.at(0)->frameCount, frames.size());
    ASSERT_EQ(o.info->audioStreams.size(), 1u);
    const QEL_AUDIO_INFO& a = *o.info->audioStreams[0];
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(a.sampleRate, 32000u);
    const int64_t samples = silence + static_cast<int64_t>(theirs.size() / 2);
    uint32_t r = 0;
    const std::vector<int16_t> sound = Sound(o.d, samples, &r);
    EXPECT_EQ(r, DVAVI_W_AUDIOSILENCE);
    ASSERT_EQ(sound.size(), static_cast<size_t>(2 * samples));
    for (size_t i = 0; i < static_cast<size_t>(2 * silence); ++i) ASSERT_EQ(sound[i], 0) << "sample " << i / 2;
    for (size_t i = 0; i < theirs.size(); ++i) {
      ASSERT_EQ(sound[static_cast<size_t>(2 * silence) + i], theirs[i]) << "sample " << i / 2 << " channel " << i % 2;
    }
  }
#endif
}

}  // namespace
