// ffmpeg reads what the writer writes: the frame count, every stored frame
// byte for byte, every PCM stream sample for sample, and for type 1 the
// audio of the frames as it reads it from the raw DV stream; a type-1 file's
// DVINFO holds its first frame's packs, and ffprobe and the library's reader
// see the same file as in the raw stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "QelDvEngine.h"
#include "WriterTestFiles.h"
#include "avi/read/CDvAviReader.h"
#include "avi/write/CAviFileSink.h"
#include "support/TempFile.h"

namespace qel::test::writer {
namespace {

using qel::avi::writer::AviIndexing;
using qel::avi::writer::CAviFileSink;
using qel::avi::writer::CDvAviWriter;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::DvFileForm;
using qel::avi::writer::PcmStreamFormat;
using qel::avi::writer::WriterResult;

#if defined(_WIN32)
// With false here the ffmpeg test skips itself; the stub after it only keeps the callers
// compiling.
bool HaveFfmpeg() { return false; }
std::string CommandOutput(const std::string&) { return ""; }
#else
// The command runs once per process; later calls reuse the stored answer.
bool HaveFfmpeg() {
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
}
// Returns what the command prints to standard output. A command that cannot start or prints
// nothing gives an empty string, so it is the callers' comparisons that notice a failure.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}
#endif

// Extracts one stream of the AVI into a file and returns its bytes, or nothing if ffmpeg fails.
// With -c copy the packets pass through undecoded, so the result can be compared with the stored
// bytes. -y lets several streams share one output name.
std::vector<uint8_t> Ffmpeg(const std::filesystem::path& avi, const std::string& map, const std::string& format,
                            const std::filesystem::path& out) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + avi.string() + "' -map " + map +
                              " -c copy -f " + format + " '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return qel::test::ReadBytes(out);
}

// The DVINFO record as read from the stored frame at the places its packs
// sit in the frames of FFmpeg and of camcorders (AAUX source and control in
// audio blocks 3 and 4 of sequence 0, and of the second half's first
// sequence: 625/50 sequence 6 the same blocks, 525/60 sequence 5 blocks 0
// and 1; VAUX source and control as packs 9 and 10 of VAUX block 2).
std::vector<uint8_t> DvInfoAtKnownPlaces(const uint8_t* frame, bool is625_50) {
  // A sequence is 150 blocks of 80 bytes. Six blocks come before the audio, and each audio block
  // is followed by 15 video blocks, hence the step of 16. Audio block 3 starts at 480 + 3840 =
  // 4320, and its pack at 4323, after a 3-byte block ID. The second half's place is 72000 + 4320
  // for 625/50 and 60000 + 480 for 525/60. Packs are 5 bytes long, so VAUX pack 9 is at 403 + 45 =
  // 448.
  constexpr size_t kSequence = 12000, kBlock = 80;
  const size_t audio0 = 6 * kBlock + 16 * kBlock * 3;
  const size_t half = is625_50 ? 6 * kSequence + audio0 : 5 * kSequence + 6 * kBlock;
  const size_t vaux2 = 5 * kBlock + 3;
  const struct {
    size_t at;
    uint8_t type;
  } packs[] = {{audio0 + 3, 0x50},         {audio0 + 16 * kBlock + 3, 0x51}, {half + 3, 0x50},
               {half + 16 * kBlock + 3, 0x51}, {vaux2 + 45, 0x60},                {vaux2 + 50, 0x61}};
  // The order of the table is the order of the record. Each pack gives its 4 data bytes without
  // the type byte; six make 24 bytes, and zeros fill the record to 32.
  std::vector<uint8_t> record;
  for (const auto& p : packs) {
    EXPECT_EQ(p.type, frame[p.at]) << "no pack " << int(p.type) << " at " << p.at;
    record.insert(record.end(), frame + p.at + 1, frame + p.at + 5);
  }
  record.resize(32, 0);
  return record;
}

// The "strf" of the first stream.
std::vector<uint8_t> FirstStreamFormat(const std::vector<uint8_t>& file) {
  const uint8_t id[4] = {'s', 't', 'r', 'f'};
  const auto at = std::search(file.begin(), file.end(), std::begin(id), std::end(id));
  // A search that finds nothing returns end(), so this distance is 0 and the result empty; the
  // check also guards the size bytes read next.
  if (file.end() - at < 8) return {};
  // The size is little-endian. The top byte is widened to unsigned first, as shifting it by 24 in
  // an int could reach the sign bit.
  const uint32_t size = at[4] | at[5] << 8 | at[6] << 16 | uint32_t{at[7]} << 24;
  if (static_cast<uint64_t>(file.end() - at - 8) < size) return {};
  return std::vector<uint8_t>(at + 8, at + 8 + size);
}

// Only codec properties are asked for, nothing about the container, so an AVI and its raw DV
// source can give the same text.
std::string StreamsByFfprobe(const std::string& path) {
  return CommandOutput("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,channels "
                       "-of csv=p=0 '" + path + "'");
}

struct FfmpegCase {
  const char* name;
  const char* dv;
  bool is625_50;
  DvFileForm form;
  uint32_t streams;
  uint32_t riffBytes;
};

// A limit of 600000 bytes forces small RIFF chunks: at most four 120000-byte frames fit in one, or
// three 144000-byte frames with two stereo streams (159360 bytes together).
const FfmpegCase kCases[] = {
    {"Type1", "pal-420-48k", true, DvFileForm::AviType1, 0, 0},
    {"Type1AvixChunks525", "ntsc-411-48k", false, DvFileForm::AviType1, 0, 600000},
    {"Type1CamcorderFootage", "footage/sony_good_quality", false, DvFileForm::AviType1, 0, 0},
    {"Type2NoAudio", "ntsc-411-48k", false, DvFileForm::AviType2, 0, 0},
    {"Type2OnePcm", "pal-420-48k", true, DvFileForm::AviType2, 1, 0},
    {"Type2TwoPcmAvixChunks", "pal-420-48k", true, DvFileForm::AviType2, 2, 600000},
    {"Type2FourPcm525", "ntsc-411-48k", false, DvFileForm::AviType2, 4, 0},
};

class WriterFfmpegTest : public testing::TestWithParam<FfmpegCase> {};

TEST_P(WriterFfmpegTest, FfmpegReadsEveryFrameAndSample) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const FfmpegCase& c = GetParam();
  const std::string data = QEL_TEST_DATA_DIR;
  const std::vector<uint8_t> dv = qel::test::ReadBytes(data + "/" + c.dv + ".dv");
  const uint32_t frameSize = DvStoredFrameSize(c.is625_50);
  ASSERT_FALSE(dv.empty());
  // The division drops a partial last frame, but the video comparison below uses the whole source,
  // so the recording must consist of whole frames.
  const uint32_t frames = static_cast<uint32_t>(dv.size() / frameSize);

  // Serves only as the source of the PCM; the frames come from the recording.
  TestContent content;
  content.is625_50 = c.is625_50;
  content.frames = frames;
  DvAviWriterSettings settings;
  settings.form = c.form;
  settings.is625_50 = c.is625_50;
  if (c.riffBytes) settings.riffBytes = c.riffBytes;
  for (uint32_t s = 0; s < c.streams; ++s) settings.audio.push_back(PcmStreamFormat{2, 48000});
  content.audio = settings.audio;

  qel::test::TempDir dir("qel-writer-ffmpeg");
  const auto avi = dir.File("written.avi");
  CAviFileSink::OpenResult why;
  uint32_t error = 0;
  auto sink = CAviFileSink::Create(qel::test::Wide(avi), {}, &why, &error);
  ASSERT_TRUE(sink);
  CDvAviWriter writer(settings, *sink);
  ASSERT_EQ(WriterResult::Ok, writer.Begin());
  for (uint32_t i = 0; i < frames; ++i) {
    ASSERT_EQ(WriterResult::Ok, writer.AddFrame(dv.data() + size_t{i} * frameSize, frameSize));
    for (uint32_t s = 0; s < c.streams; ++s) {
      const std::vector<uint8_t> pcm = content.Pcm(s, i);
      ASSERT_EQ(WriterResult::Ok, writer.AddAudio(s, pcm.data(), pcm.size()));
    }
  }
  ASSERT_EQ(WriterResult::Ok, writer.Finish());
  // Without this, a case meant to split could pass on a single RIFF chunk.
  if (c.riffBytes) { EXPECT_GT(writer.RiffChunks(), 1u); }

  const std::string packets = CommandOutput("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                            "stream=nb_read_packets -of csv=p=0 '" + avi.string() + "'");
  EXPECT_EQ(std::to_string(frames), packets.substr(0, packets.find_first_of("\r\n")));
  EXPECT_TRUE(Ffmpeg(avi, "0:v:0", "rawvideo", dir.File("video.dv")) == dv);
  for (uint32_t s = 0; s < c.streams; ++s) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(Ffmpeg(avi, "0:a:" + std::to_string(s), "s16le", dir.File("audio.pcm")) == content.AllPcm(s));
  }
  if (c.form == DvFileForm::AviType1) {
    const std::string source = data + "/" + c.dv + ".dv";
    // Both inputs go through the same decoding command, so the AVI is held to what ffmpeg makes of
    // the raw stream, not to a stored result.
    for (const std::string& input : {avi.string(), source}) {
      const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + input +
                                  "' -map 0:a:0 -f s16le '" + dir.File(input == source ? "dv.pcm" : "avi.pcm").string() + "'";
      ASSERT_EQ(0, std::system(command.c_str()));
    }
    // Two empty outputs would compare equal, so the source's audio must be there first.
    EXPECT_FALSE(qel::test::ReadBytes(dir.File("dv.pcm")).empty());
    EXPECT_TRUE(qel::test::ReadBytes(dir.File("avi.pcm")) == qel::test::ReadBytes(dir.File("dv.pcm")));
    EXPECT_EQ(StreamsByFfprobe(source), StreamsByFfprobe(avi.string()));
    EXPECT_TRUE(FirstStreamFormat(qel::test::ReadBytes(avi)) == DvInfoAtKnownPlaces(dv.data(), c.is625_50));

    CDvAviReader reader;
    const std::wstring wide = qel::test::Wide(avi);
    ASSERT_TRUE(reader.Open(wide.c_str()));
    EXPECT_TRUE(reader.IsDvType1());
    ASSERT_EQ(frames, reader.GetFrameCount());
    std::vector<uint8_t> frame(frameSize);
    // Reads every frame, not just the first, as later ones sit in other RIFF chunks when riffBytes
    // is small.
    for (uint32_t i = 0; i < frames; ++i) {
      ASSERT_TRUE(reader.ReadFrameChunk(i, frame.data()));
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(), dv.begin() + size_t{i} * frameSize)) << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WriterFfmpegTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::test::writer
