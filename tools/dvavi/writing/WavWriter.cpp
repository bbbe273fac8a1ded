/*
 * Streams 16-bit PCM behind a 44-byte header that is written before the samples. For a named file
 * the header first states zero bytes, and Finish overwrites it with the total counted by Append,
 * then commits. The standard output cannot be rewound, so the constructor chooses its final header
 * and Finish only commits.
 */
#include "writing/WavWriter.h"

#include "console/Failure.h"
#include "writing/OutputFile.h"

namespace qel::dvavi {
namespace {

void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  PutLe16(out, value & 0xFFFFu);
  PutLe16(out, value >> 16);
}

// The array type admits only four-character literals; their closing NUL is left out.
void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// riffBytes: everything after the RIFF size field.
std::vector<uint8_t> WavHeader(uint32_t channels, uint32_t sampleRate, uint32_t riffBytes, uint32_t dataBytes) {
  // Bytes in one sample of all channels: stereo gives 4, and at 48000 Hz 192000 bytes per second.
  const uint32_t blockAlign = channels * 2u;
  std::vector<uint8_t> h;
  h.reserve(44);
  PutTag(h, "RIFF");
  PutLe32(h, riffBytes);
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  PutLe32(h, 16);
  PutLe16(h, 1);  // WAVE_FORMAT_PCM
  PutLe16(h, channels);
  PutLe32(h, sampleRate);
  PutLe32(h, sampleRate * blockAlign);  // average bytes per second
  PutLe16(h, blockAlign);
  PutLe16(h, 16);  // bits per sample
  PutTag(h, "data");
  PutLe32(h, dataBytes);
  return h;
}

}  // namespace

std::vector<uint8_t> MakeWavHeader(uint32_t channels, uint32_t sampleRate, uint32_t dataBytes) {
  // 36 is the 44 header bytes less the 8 of the RIFF tag and its size; at kWavMaxDataBytes the sum
  // just reaches 0xFFFFFFFF.
  return WavHeader(channels, sampleRate, 36u + dataBytes, dataBytes);
}

std::vector<uint8_t> MakeStreamingWavHeader(uint32_t channels, uint32_t sampleRate) {
  return WavHeader(channels, sampleRate, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

CWavWriter::CWavWriter(const std::string& utf8Path, const std::vector<std::string>& inputs, uint32_t channels,
                       uint32_t sampleRate, uint64_t expectedDataBytes)
    : m_file(utf8Path, inputs), m_channels(channels), m_sampleRate(sampleRate) {
  // False only on the standard output with a size too large to state, which kWavSizeUnknown also
  // is; a file takes the ordinary header, patched later.
  const bool stated = !m_file.ToStandardOutput() || expectedDataBytes <= kWavMaxDataBytes;
  const uint32_t dataBytes = m_file.ToStandardOutput() && stated ? static_cast<uint32_t>(expectedDataBytes) : 0u;
  const std::vector<uint8_t> header =
      stated ? MakeWavHeader(channels, sampleRate, dataBytes) : MakeStreamingWavHeader(channels, sampleRate);
  if (!m_file.Append(header.data(), header.size())) ThrowWriteFailure(m_file);
}

void CWavWriter::Append(const uint8_t* data, size_t bytes) {
  // m_dataBytes never exceeds the maximum, so the subtraction cannot wrap, as adding bytes to the
  // count might.
  if (bytes > kWavMaxDataBytes - m_dataBytes)
    throw Failure(m_file.Target() + ": the sound is too long for a WAV file (4 GiB); ask for a shorter range");
  if (!m_file.Append(data, bytes)) ThrowWriteFailure(m_file);
  m_dataBytes += bytes;
}

void CWavWriter::Finish() {
  if (m_file.ToStandardOutput()) {
    CommitOutput(m_file);
    return;
  }
  // The cast loses nothing, since Append keeps the count within 32 bits. The header has the same
  // 44 bytes as the first one, so no sample is overwritten.
  const std::vector<uint8_t> header = MakeWavHeader(m_channels, m_sampleRate, static_cast<uint32_t>(m_dataBytes));
  // A data chunk of odd size would need a pad byte; 16-bit samples never
  // give one.
  if (!m_file.Overwrite(0, header.data(), header.size())) ThrowWriteFailure(m_file);
  CommitOutput(m_file);
}

}  // namespace qel::dvavi
