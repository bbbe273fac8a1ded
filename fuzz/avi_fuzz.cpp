// libFuzzer harness over the recordings: the input is a whole file, read
// in memory, as an AVI file or else as a raw DV stream. When the open
// succeeds every query and a spread of frame and audio reads run, into
// buffers of exactly the size each read may fill, so AddressSanitizer sees
// a byte written past them. A result the reader does not document traps,
// and so does data the file does not hold: every frame served with success
// must be the data of a chunk of the video stream of a DV frame size, in
// its own size (of a raw DV stream, the bytes at its place), every audio
// byte the data of a chunk of the audio stream, in stream order.
//
// Seeds: fuzz/corpus/avi, made by make_avi_seeds (fuzz/make_avi_seeds.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInputFile.h"
#include "QelDvEngine.h"
#include "avi/format/AviFormat.h"
#include "avi/read/CDvAviReader.h"
#include "rawdv/CRawDvRecording.h"
#include "recording/OpenRecording.h"

namespace {

using qel::fuzz::Check;

// Whether the input holds, before `position`, a chunk header of the stream
// with chunk id prefix `prefix` and a size from minSize to maxSize, and the
// data after it.
bool InputHoldsChunk(const uint8_t* data, size_t size, uint64_t position, uint16_t prefix, uint32_t minSize,
                     uint32_t maxSize) {
  if (position < 8 || position > size) return false;
  const uint32_t chunkSize = qel::avi::LoadLe32(data + position - 4);
  return qel::avi::LoadLe16(data + position - 8) == prefix && chunkSize >= minSize && chunkSize <= maxSize &&
         minSize <= size - position;
}

void ReadFrame(CDvAviReader& reader, uint32_t frame, const uint8_t* data, size_t size) {
  const CAviVideoIndex& index = reader.GetStructure().GetVideoIndex();
  const uint32_t frameSize = reader.GetFrameSize();
  const uint32_t otherSize = frameSize == DVENGINE_FRAME_SIZE_625 ? DVENGINE_FRAME_SIZE_525 : DVENGINE_FRAME_SIZE_625;
  // A chunk is served in its own size, which must be a DV frame size and
  // what its header says, with the bytes that follow the header.
  std::vector<uint8_t> buffer(DVENGINE_FRAME_SIZE_625);
  uint32_t stored = 0;
  if (reader.ReadChunk(frame, buffer.data(), DVENGINE_FRAME_SIZE_625, 0, &stored)) {
    Check(frame < reader.GetFrameCount());
    const uint64_t position = index.GetPosition(frame);
    Check(stored == frameSize || stored == otherSize);
    Check(InputHoldsChunk(data, size, position, index.GetChunkPrefix(), stored, stored));
    Check(std::memcmp(buffer.data(), data + position, stored) == 0);
  }
  // The stored frame itself only from a chunk of the frame size.
  std::vector<uint8_t> whole(frameSize);
  if (reader.ReadFrameChunk(frame, whole.data())) {
    const uint64_t position = index.GetPosition(frame);
    Check(InputHoldsChunk(data, size, position, index.GetChunkPrefix(), frameSize, frameSize));
    Check(std::memcmp(whole.data(), data + position, frameSize) == 0);
  }
}

// The audio stream as the file holds it: the data of every audio chunk of
// the index, in order, each checked to be a chunk of the stream.
std::vector<uint8_t> StoredAudio(const CDvAviReader& reader, const uint8_t* data, size_t size, uint32_t blockSize) {
  const CAviAudioIndex& index = reader.GetStructure().GetAudioIndex();
  std::vector<uint8_t> audio;
  for (uint32_t i = 0; i < index.GetCount(); ++i) {
    const uint64_t position = index.GetPosition(i);
    const uint32_t chunk = index.GetSize(i);
    Check(chunk % blockSize == 0);
    if (chunk == 0) continue;
    Check(InputHoldsChunk(data, size, position, index.GetChunkPrefix(), chunk, chunk + blockSize - 1));
    audio.insert(audio.end(), data + position, data + position + chunk);
  }
  return audio;
}

void ReadAudio(CDvAviReader& reader, uint64_t first, uint64_t count, uint32_t blockSize,
               const std::vector<uint8_t>& stored) {
  std::vector<uint8_t> buffer(static_cast<size_t>(count * blockSize) + 1);
  uint64_t n = count;
  if (reader.ReadAudioSamples(first, &n, buffer.data())) {
    Check(n <= count);
    if (n == 0) return;
    Check(first * blockSize + n * blockSize <= stored.size());
    Check(std::memcmp(buffer.data(), stored.data() + first * blockSize, static_cast<size_t>(n * blockSize)) == 0);
  } else {
    Check(n == 0 || n == count);
  }
}

// A raw DV stream: its frames in file order without overlap, each served
// as it lies (whole in its system's size, or cut short), and what lies
// between them accounted for.
void CheckRawDv(const uint8_t* data, size_t size) {
  qel::rawdv::CRawDvRecording raw;
  if (!raw.OpenMemory(data, size)) {
    Check(raw.Count() == 0 && !raw.ReopenHandle());
    return;
  }
  const qel::rawdv::RAW_DV_LAYOUT& layout = raw.Layout();
  const uint32_t frames = raw.Count();
  Check(frames != 0 && frames == layout.frameCount && !layout.runs.empty());
  Check(raw.ChunkBytes() == DVENGINE_FRAME_SIZE_525 || raw.ChunkBytes() == DVENGINE_FRAME_SIZE_625);
  uint64_t end = 0, held = 0;
  uint32_t next = 0;
  for (const qel::rawdv::RAW_DV_RUN& r : layout.runs) {
    Check(r.firstFrame == next && r.count != 0 && r.offset >= end);
    Check(r.stride == DVENGINE_FRAME_SIZE_525 || r.stride == DVENGINE_FRAME_SIZE_625);
    Check(r.stored == r.stride || (r.count == 1 && r.stored >= qel::rawdv::kLeastCutFrame && r.stored < r.stride));
    end = r.offset + uint64_t{r.count - 1} * r.stride + r.stored;
    Check(end <= size);
    held += uint64_t{r.count - 1} * r.stride + r.stored;
    next += r.count;
  }
  Check(next == frames && held + layout.bytesSkipped + layout.trailingBytes <= size);
  Check(layout.trailingBytes <= size - end);
  std::vector<uint8_t> buffer(DVENGINE_FRAME_SIZE_625);
  for (uint32_t f : {0u, frames - 1, frames / 2, frames, UINT32_MAX}) {
    uint32_t stored = 0;
    uint64_t at = 0;
    uint32_t storedHere = 0;
    const bool placed = qel::rawdv::FindRawDvFrame(layout, f, &at, &storedHere);
    if (!raw.Read(f, buffer.data(), DVENGINE_FRAME_SIZE_625, 0, &stored)) {
      Check(!placed);
      continue;
    }
    Check(placed && f < frames && stored == storedHere && at + stored <= size);
    Check(std::memcmp(buffer.data(), data + at, stored) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The opener takes the kind that the checks below take.
  std::unique_ptr<qel::recording::IStoredRecording> opened;
  const bool anyKind = qel::recording::OpenRecordingInMemory(data, size, &opened) == qel::recording::RecordingOpen::Opened;
  CDvAviReader reader;
  if (!reader.OpenMemory(data, size)) {
    Check(reader.GetFrameCount() == 0 && !reader.ReopenHandle());
    Check(anyKind == (opened && opened->Kind() == qel::recording::RecordingKind::RawDv));
    CheckRawDv(data, size);
    return 0;
  }
  Check(anyKind && opened->Kind() != qel::recording::RecordingKind::RawDv);
  const uint32_t frames = reader.GetFrameCount();
  Check(frames != 0);
  Check(reader.GetFrameSize() == DVENGINE_FRAME_SIZE_525 || reader.GetFrameSize() == DVENGINE_FRAME_SIZE_625);
  Check(reader.GetAviIndexType() <= 2);
  Check(uint64_t{frames} * 8 <= size);  // no frame without at least its chunk header in the file
  static_cast<void>(reader.IsDvType1());
  for (uint32_t f : {0u, frames - 1, frames / 2, frames, UINT32_MAX}) ReadFrame(reader, f, data, size);

  uint8_t block[qel::avi::AVI_WAVE_FORMAT::kSize];
  const bool audio = reader.GetAudioFormat(block);
  const uint32_t blockSize = audio ? qel::avi::AVI_WAVE_FORMAT::FromBlock(block).BytesPerSampleFrame() : 0;
  const uint64_t samples = reader.GetAudioSampleCount();
  if (audio && blockSize != 0 && blockSize <= 64) {  // buffers of at most 2 MB
    const std::vector<uint8_t> stored = StoredAudio(reader, data, size, blockSize);
    Check(samples * blockSize == stored.size());
    // Sequential reads through the cursor, then jumps.
    for (uint64_t at = 0, step = 1; at < samples && step < 100000; at += step, step = step * 3 + 1)
      ReadAudio(reader, at, step, blockSize, stored);
    ReadAudio(reader, samples / 2, 2000, blockSize, stored);
    ReadAudio(reader, samples > 5 ? samples - 5 : 0, 10, blockSize, stored);
    ReadAudio(reader, samples, 1, blockSize, stored);
    ReadAudio(reader, UINT64_MAX / blockSize, 1, blockSize, stored);
  }
  reader.ReleaseHandle();
  ReadFrame(reader, 0, data, size);
  Check(reader.ReopenHandle());
  ReadFrame(reader, frames - 1, data, size);
  return 0;
}
