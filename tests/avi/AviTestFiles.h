// AviTestFiles.h - files for the AVI reader's tests: a built layout written
// to a temporary folder, and the expected bytes of its frames and audio.
#ifndef QEL_TESTS_AVI_AVI_TEST_FILES_H
#define QEL_TESTS_AVI_AVI_TEST_FILES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording/ByteSource.h"
#include "avi/read/CAviStructure.h"
#include "avi/read/CDvAviReader.h"
#include "support/AviBuilder.h"
#include "support/TempFile.h"

namespace qel::test::avi {

// One file on disk, removed with its folder.
class TestFile {
 public:
  TestFile() : m_dir("qel-avi") {}
  // Writes `bytes`; false when the folder or file cannot be made.
  bool Write(const std::vector<uint8_t>& content, const std::string& name = "test.avi") {
    if (&content != &bytes) bytes = content;
    m_path = m_dir.File(name);
    return m_dir.Ok() && qel::test::WriteBytes(m_path, bytes);
  }
  // Builds `layout` in memory and writes it; the bytes stay for patching.
  bool Write(const qel::test::AviLayout& layout) {
    bytes = qel::test::AviBuilder(layout).Build(&info);
    return Write(bytes);
  }
  bool Rewrite() { return Write(bytes); }
  std::wstring Wide() const { return qel::test::Wide(m_path); }
  const std::filesystem::path& Path() const { return m_path; }
  const qel::test::TempDir& Dir() const { return m_dir; }

  std::vector<uint8_t> bytes;
  qel::test::AviBuildInfo info;

 private:
  qel::test::TempDir m_dir;
  std::filesystem::path m_path;
};

// A memory block handed out in pieces of 1 to 13 bytes, a different size
// each read: every reader above it must cross short reads.
class PieceSource final : public qel::recording::IByteSource {
 public:
  explicit PieceSource(const std::vector<uint8_t>& bytes) : m_whole(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return m_whole.Size(); }
  uint32_t ReadAt(uint64_t position, void* destination, uint32_t size) override {
    m_piece = m_piece % 13 + 1;
    return m_whole.ReadAt(position, destination, std::min(size, m_piece));
  }

 private:
  qel::recording::CMemorySource m_whole;
  uint32_t m_piece = 0;
};

// What a parse found, as text: equal texts, equal parses.
std::string Describe(const CAviStructure& s);

// Parses the file with a fresh structure. The same bytes are also parsed in
// memory, whole and in small pieces, and must give the same structure.
inline bool ParseFile(const TestFile& file, CAviStructure* structure) {
  const std::wstring path = file.Wide();
  const bool parsed = structure->Parse(path.c_str());
  CAviStructure whole;
  qel::recording::CMemorySource memory(file.bytes.data(), file.bytes.size());
  EXPECT_EQ(whole.Parse(memory), parsed) << "in memory";
  EXPECT_EQ(Describe(whole), Describe(*structure)) << "in memory";
  CAviStructure pieces;
  PieceSource piecewise(file.bytes);
  EXPECT_EQ(pieces.Parse(piecewise), parsed) << "in pieces";
  EXPECT_EQ(Describe(pieces), Describe(*structure)) << "in pieces";
  return parsed;
}

// Writes the layout and parses it: the usual first step.
inline bool BuildAndParse(const qel::test::AviLayout& layout, TestFile* file, CAviStructure* structure) {
  return file->Write(layout) && ParseFile(*file, structure);
}

inline bool OpenReader(const TestFile& file, CDvAviReader* reader) {
  const std::wstring path = file.Wide();
  return reader->Open(path.c_str());
}

// The frame numbers whose tagged frames the reader serves, in order; a frame
// that fails to read or whose bytes are no frame of the builder gives -1.
inline std::vector<int64_t> ServedFrames(CDvAviReader& reader) {
  std::vector<int64_t> served;
  std::vector<uint8_t> frame(reader.GetFrameSize());
  for (uint32_t f = 0; f < reader.GetFrameCount(); ++f) {
    if (!reader.ReadFrameChunk(f, frame.data())) {
      served.push_back(-1);
      continue;
    }
    const uint32_t tag = qel::test::GetLe32(frame, 0);
    served.push_back(frame == qel::test::MakeTaggedFrame(tag, reader.GetFrameSize()) ? int64_t{tag} : -1);
  }
  return served;
}

// The positions the structure's video / audio index gives, entry by entry.
inline std::vector<uint64_t> VideoPositions(const CAviStructure& s) {
  std::vector<uint64_t> positions;
  for (uint32_t i = 0; i < s.GetVideoIndex().GetCount(); ++i) positions.push_back(s.GetVideoIndex().GetPosition(i));
  return positions;
}
inline std::vector<uint64_t> AudioPositions(const CAviStructure& s) {
  std::vector<uint64_t> positions;
  for (uint32_t i = 0; i < s.GetAudioIndex().GetCount(); ++i) positions.push_back(s.GetAudioIndex().GetPosition(i));
  return positions;
}
inline std::vector<uint32_t> AudioSizes(const CAviStructure& s) {
  std::vector<uint32_t> sizes;
  for (uint32_t i = 0; i < s.GetAudioIndex().GetCount(); ++i) sizes.push_back(s.GetAudioIndex().GetSize(i));
  return sizes;
}

// The audio chunk sizes the reader keeps: whole sample frames of
// `blockAlign` bytes (4: the builder's default stereo 16-bit stream).
inline std::vector<uint32_t> WholeSampleFrames(const std::vector<uint32_t>& sizes, uint32_t blockAlign = 4) {
  std::vector<uint32_t> cut = sizes;
  for (uint32_t& size : cut) size -= size % blockAlign;
  return cut;
}
inline uint64_t WholeSampleFrameBytes(const std::vector<uint32_t>& sizes, uint32_t blockAlign = 4) {
  uint64_t total = 0;
  for (uint32_t size : WholeSampleFrames(sizes, blockAlign)) total += size;
  return total;
}

// Default audio stream bytes [from, from + size).
inline std::vector<uint8_t> ExpectedAudio(uint64_t from, uint64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (uint64_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = qel::test::AudioStreamByte(from + i);
  return bytes;
}

// ffmpeg is the oracle of the native run; under Wine it is absent.
bool HaveFfmpeg();
// Runs `command` through the shell; true on exit status 0.
bool RunCommand(const std::string& command);
// Reads the standard output of `command` in blocks of `block` bytes and
// hands each to `onBlock` (stops when it returns false); the last block is
// shorter when the output ends inside one. Returns the number of bytes
// read, or -1 when the command fails.
int64_t ReadCommandOutput(const std::string& command, size_t block,
                          const std::function<bool(const std::vector<uint8_t>&)>& onBlock);

}  // namespace qel::test::avi

#endif  // QEL_TESTS_AVI_AVI_TEST_FILES_H
