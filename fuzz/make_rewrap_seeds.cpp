// Writes the seeds of rewrap_fuzz: the AVI reader's corpus (fuzz/corpus/avi,
// every index layout the reader knows), ffmpeg's type-2 fixture, and short
// files of the fixtures' real DV frames and sound written by CDvAviWriter in
// each form (a type-2 file with two PCM streams over several RIFF chunks, a
// type-1 file, raw DV), so the fuzzer starts from files whose frames
// describe and sound.
//
// Usage: make_rewrap_seeds OUTPUT-FOLDER
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "avi/write/AviByteSink.h"
#include "avi/write/CDvAviWriter.h"

namespace {

namespace fs = std::filesystem;
using qel::avi::writer::CDvAviWriter;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::DvFileForm;
using qel::avi::writer::WriterResult;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) != 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

class FileSink final : public qel::avi::writer::IAviByteSink {
 public:
  explicit FileSink(fs::path path) : m_path(std::move(path)) {}
  bool Append(const void* data, size_t size) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return true;
  }
  bool Overwrite(uint64_t pos, const void* data, size_t size) override {
    if (pos > m_bytes.size() || size > m_bytes.size() - pos) return false;
    std::copy_n(static_cast<const uint8_t*>(data), size, m_bytes.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
  }
  uint64_t Size() const override { return m_bytes.size(); }
  bool Complete() override {
    FILE* f = std::fopen(m_path.string().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(m_bytes.data(), 1, m_bytes.size(), f) == m_bytes.size();
    return std::fclose(f) == 0 && ok;
  }
  uint32_t LastError() const override { return 0; }

 private:
  fs::path m_path;
  std::vector<uint8_t> m_bytes;
};

// `frames` frames of the raw DV fixture `dv`, each followed by its share of
// the s16le stereo fixture `pcm` in every PCM stream the settings name.
bool Write(const fs::path& out, const fs::path& dv, const fs::path& pcm, uint32_t frames,
           const DvAviWriterSettings& settings) {
  const std::vector<uint8_t> video = ReadFile(dv), sound = ReadFile(pcm);
  const size_t frameSize = settings.is625_50 ? 144000 : 120000;
  if (video.size() < frames * frameSize) return false;
  FileSink sink(out);
  CDvAviWriter writer(settings, sink);
  if (writer.Begin() != WriterResult::Ok) return false;
  const size_t share = frames ? sound.size() / 4 / frames * 4 : 0;  // whole stereo samples
  for (uint32_t i = 0; i < frames; ++i) {
    if (writer.AddFrame(video.data() + i * frameSize, static_cast<uint32_t>(frameSize)) != WriterResult::Ok) return false;
    for (uint32_t k = 0; k < settings.audio.size(); ++k) {
      if (writer.AddAudio(k, sound.data() + i * share, share) != WriterResult::Ok) return false;
    }
  }
  return writer.Finish() == WriterResult::Ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_rewrap_seeds OUTPUT-FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1], data = QEL_FUZZ_DATA_DIR, corpus = QEL_FUZZ_CORPUS_DIR;
  std::error_code error;
  bool ok = true;
  for (const fs::directory_entry& e : fs::directory_iterator(corpus / "avi", error)) {
    ok = fs::copy_file(e.path(), out / ("avi-" + e.path().filename().string()), fs::copy_options::overwrite_existing,
                       error) && ok;
  }
  ok = !error && ok;
  ok = fs::copy_file(data / "pal-type2.avi", out / "ffmpeg-pal-type2.avi", fs::copy_options::overwrite_existing,
                     error) && ok;

  DvAviWriterSettings type2;
  type2.form = DvFileForm::AviType2;
  type2.is625_50 = true;
  type2.audio = {{2, 48000}, {2, 48000}};
  type2.riffBytes = 512u << 10;  // four frames and their sound: two RIFF chunks
  ok = Write(out / "type2-pal-two-pcm-avix.avi", data / "pal-420-48k.dv", data / "pal-420-48k.s16le", 4, type2) && ok;

  DvAviWriterSettings type1;
  type1.form = DvFileForm::AviType1;
  type1.is625_50 = false;
  ok = Write(out / "type1-ntsc.avi", data / "ntsc-411-48k.dv", data / "ntsc-411-48k.s16le", 2, type1) && ok;

  DvAviWriterSettings raw;
  raw.form = DvFileForm::RawDv;
  raw.is625_50 = true;
  ok = Write(out / "raw-pal-44k1.dv", data / "pal-411-169-44k1.dv", data / "pal-411-169-44k1.s16le", 2, raw) && ok;

  if (!ok) std::fprintf(stderr, "make_rewrap_seeds: cannot write the seeds into %s\n", out.string().c_str());
  return ok ? 0 : 1;
}
