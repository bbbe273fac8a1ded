// WavWriter.h - a RIFF WAVE file of 16-bit PCM, written as the samples come
// and finished by patching the two sizes of its header.
//
// The header is the canonical 44 bytes: "RIFF" size "WAVE", a 16-byte "fmt "
// chunk (WAVE_FORMAT_PCM 1, channels, rate, bytes per second, block align,
// 16 bits) and the "data" chunk. A WAVE file counts its sizes in 32 bits, so
// the data ends at 0xFFFFFFFF - 36 bytes.
//
// The standard output cannot be patched: its header states the data's size
// up front when the caller knows it, and otherwise both sizes as 0xFFFFFFFF,
// the convention of a stream whose length is not known (readers take the
// data to the end of the stream).
#ifndef DVAVI_WAV_WRITER_H
#define DVAVI_WAV_WRITER_H

#include "console/ReplacingFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

// The 44 header bytes for dataBytes of 16-bit PCM.
std::vector<uint8_t> MakeWavHeader(uint32_t channels, uint32_t sampleRate, uint32_t dataBytes);

// Largest data chunk a WAVE file can state.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36u;

// The 44 header bytes of a stream of unknown length: both sizes 0xFFFFFFFF.
std::vector<uint8_t> MakeStreamingWavHeader(uint32_t channels, uint32_t sampleRate);

// What the caller knows of the data's size before it is written.
constexpr uint64_t kWavSizeUnknown = UINT64_MAX;

class CWavWriter {
 public:
  // Creates the file (UTF-8 name; a CReplacingFile, never one of the
  // inputs) and writes a header for no data yet; on the standard output a
  // header for expectedDataBytes (kWavSizeUnknown: a streaming header).
  // Throws Failure when the file cannot be created.
  CWavWriter(const std::string& utf8Path, const std::vector<std::string>& inputs, uint32_t channels,
             uint32_t sampleRate, uint64_t expectedDataBytes = kWavSizeUnknown);
  // An unfinished file is dropped: no WAV is better than a truncated one,
  // and the file it would have replaced stays as it was.
  CWavWriter(const CWavWriter&) = delete;
  CWavWriter& operator=(const CWavWriter&) = delete;

  // Appends interleaved 16-bit little-endian samples; throws Failure when
  // the file cannot take them or would grow beyond a WAVE file's sizes.
  void Append(const uint8_t* data, size_t bytes);
  // Writes the final sizes into the header and puts the file in place; on
  // the standard output only ends it (the header stated the sizes).
  void Finish();

  uint64_t DataBytes() const { return m_dataBytes; }

 private:
  CReplacingFile m_file;
  uint32_t m_channels;
  uint32_t m_sampleRate;
  uint64_t m_dataBytes = 0;
};

}  // namespace qel::dvavi

#endif  // DVAVI_WAV_WRITER_H
