// writer_large_file_bench PATH [FRAMES]: writes a type-2 DV AVI beyond
// 4 GiB (default 32000 frames of 625/50 with 48 kHz stereo PCM, 4.9 GB:
// OpenDML indexes over five RIFF chunks) through the writer and its file
// sink, reports the write speed, and reads it back with the library's
// reader: the frame count, and frames and audio at the start, across the
// 4 GiB line and at the end, byte for byte. Exit status 1 on a mismatch.
// Run by bench/write-vs-copy.sh with QEL_BENCH_LARGE=1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QelDvEngine.h"
#include "avi/read/CDvAviReader.h"
#include "avi/write/CAviFileSink.h"
#include "avi/write/CDvAviWriter.h"

namespace {

using namespace qel::avi::writer;

constexpr uint32_t kFrameSize = DVENGINE_FRAME_SIZE_625;
constexpr uint32_t kSamples = 1920;

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
  }
  return bytes;
}

// Frame i: a real frame of the fixture with i in its last four bytes (the
// codec is not asked; the bytes only have to be told apart).
void MakeFrame(const std::vector<uint8_t>& dv, uint32_t i, uint8_t* frame) {
  const size_t frames = dv.size() / kFrameSize;
  std::memcpy(frame, dv.data() + (i % frames) * kFrameSize, kFrameSize);
  std::memcpy(frame + kFrameSize - 4, &i, 4);
}

void MakePcm(uint32_t i, uint8_t* pcm) {
  for (uint32_t k = 0; k < kSamples * 4; ++k) pcm[k] = static_cast<uint8_t>((uint64_t{i} * kSamples * 4 + k) * 7);
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: writer_large_file_bench PATH [FRAMES]\n");
    return 2;
  }
  const std::string path = argv[1];
  const uint32_t frames = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 32000;
  const std::vector<uint8_t> dv = ReadFile(QEL_BENCH_DATA_DIR "/pal-420-48k.dv");
  if (dv.size() < kFrameSize) return 2;

  DvAviWriterSettings settings;
  settings.audio = {PcmStreamFormat{2, 48000}};
  settings.expectedFrames = frames;
  CAviFileSink::OpenResult opened;
  uint32_t error = 0;
  auto sink = CAviFileSink::Create(Widen(path), {}, &opened, &error);
  if (!sink) {
    std::fprintf(stderr, "cannot create %s (%u)\n", path.c_str(), error);
    return 1;
  }
  std::vector<uint8_t> frame(kFrameSize), pcm(kSamples * 4);
  const auto start = std::chrono::steady_clock::now();
  CDvAviWriter writer(settings, *sink);
  WriterResult r = writer.Begin();
  for (uint32_t i = 0; i < frames && r == WriterResult::Ok; ++i) {
    MakeFrame(dv, i, frame.data());
    MakePcm(i, pcm.data());
    r = writer.AddFrame(frame.data(), kFrameSize);
    if (r == WriterResult::Ok) r = writer.AddAudio(0, pcm.data(), pcm.size());
  }
  if (r == WriterResult::Ok) r = writer.Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r != WriterResult::Ok) {
    std::fprintf(stderr, "writing failed: %s (%u)\n", WriterResultText(r), sink->LastError());
    return 1;
  }
  const double bytes = static_cast<double>(sink->Size());
  std::printf("wrote %.0f bytes (%u frames, %u RIFF chunks, %s) in %.2f s: %.0f MB/s\n", bytes, frames,
              writer.RiffChunks(), writer.WroteOpenDml() ? "OpenDML" : "idx1", seconds, bytes / seconds / 1e6);

  CDvAviReader reader;
  const std::wstring wide = Widen(path);
  if (!reader.Open(wide.c_str()) || reader.GetFrameCount() != frames || reader.GetAviIndexType() != 2) {
    std::fprintf(stderr, "the reader does not read it back (%u frames)\n", reader.GetFrameCount());
    return 1;
  }
  // Frames around the 4 GiB line too: 4 GiB / 151688 bytes per frame.
  const uint32_t across = static_cast<uint32_t>((uint64_t{1} << 32) / (kFrameSize + kSamples * 4 + 16));
  std::vector<uint8_t> read(kFrameSize), expected(kFrameSize), audio(kSamples * 4);
  for (const uint32_t i : {0u, 1u, across - 1, across, across + 1, frames / 2, frames - 1}) {
    if (i >= frames) continue;
    MakeFrame(dv, i, expected.data());
    MakePcm(i, pcm.data());
    uint64_t count = kSamples;
    if (!reader.ReadFrameChunk(i, read.data()) || read != expected ||
        !reader.ReadAudioSamples(uint64_t{i} * kSamples, &count, audio.data()) || count != kSamples || audio != pcm) {
      std::fprintf(stderr, "frame %u or its audio differs\n", i);
      return 1;
    }
  }
  std::printf("read back: %u frames, frames and audio checked at 0, 1, %u-%u, %u, %u\n", frames, across - 1,
              across + 1, frames / 2, frames - 1);
  return 0;
}
