// IndexReport.cpp - see IndexReport.h. The notes come from the report the
// library gives of its own index check, so they say exactly what it did.
#include "console/IndexReport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/Console.h"

namespace qel::dvavi {

namespace {

// Turns the counters of an index report into sentences for the user, and tells a file's kind from
// its first bytes. The notes depend on how the frames were found: by their headers, through the
// file's index, or by reading the movie data. The recognition opens the file by name, reads one
// small block and compares signatures in it; a file that cannot be opened counts as one of no
// bytes and matches nothing. No state is kept between calls.
std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::string> IndexNotes(const QEL_INDEX_REPORT& r) {
  std::vector<std::string> notes;
  // With both flags clear there is neither index nor chunk to speak of, so this branch returns
  // before the wording below, which would not fit.
  if (!r.fileIndexUsed && !r.movieDataWalked) {  // a raw DV stream: frames found by their headers
    if (r.bytesCrossed != 0)
      notes.push_back(std::to_string(r.bytesCrossed) + " bytes between frames are no frame and were skipped");
    if (r.cutShort) notes.push_back("the stream ends with bytes of no whole frame, left out");
    return notes;
  }
  const uint32_t dropped = r.videoEntriesDropped + r.audioEntriesDropped;
  // A file with no index is told apart from one whose index was rejected, since only the latter
  // has entries to count: 1 video and 2 audio entries dropped give "3 entries do not match the
  // file".
  if (!r.fileIndexUsed && r.fileIndexKind == DVAVI_INDEX_NONE) {
    notes.push_back("no index: frames found by reading the movie data (file cut short or still being written?)");
  } else if (!r.fileIndexUsed) {
    notes.push_back("index damaged: " + Count(dropped, "entry does", "entries do") +
                    " not match the file; frames found by reading the movie data instead");
  } else {
    // The index was used, so it can both lose entries and gain chunks, and both notes may appear.
    // Either kind alone is enough for a note, which then names the other with 0.
    if (dropped != 0)
      notes.push_back("index: " + Count(r.videoEntriesDropped, "video entry", "video entries") + " and " +
                      Count(r.audioEntriesDropped, "audio entry", "audio entries") +
                      " dropped: they do not match the file");
    if (r.videoChunksFound + r.audioChunksFound != 0)
      notes.push_back("index incomplete: " + Count(r.videoChunksFound, "frame", "frames") + " and " +
                      Count(r.audioChunksFound, "audio chunk", "audio chunks") +
                      " more found by reading the movie data");
  }
  if (r.cutShort) notes.push_back("the file is cut short: its last chunk is incomplete and left out");
  if (r.bytesCrossed != 0)
    notes.push_back(std::to_string(r.bytesCrossed) + " bytes between chunks are no chunk and were skipped");
  return notes;
}

namespace {

// The first bytes of the file, at most 192; fewer when it is shorter or
// cannot be read.
size_t ReadHead(const std::string& utf8Path, uint8_t (&b)[192]) {
  std::FILE* f = OpenFile(utf8Path, "rb");
  if (f == nullptr) return 0;
  const size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  return n;
}

// A DV DIF stream begins with the header block of sequence 0 (IEC 61834-2:
// section type 0, sequence 0, block 0).
bool IsDifHead(const uint8_t* b, size_t n) { return n >= 3 && b[0] == 0x1F && b[1] == 0x07 && b[2] == 0x00; }

// Bytes 4 to 7 hold the RIFF size, which varies, so they are not compared.
bool IsAviHead(const uint8_t* b, size_t n) {
  return n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

}  // namespace

bool BeginsAsDvOrAvi(const std::string& utf8Path) {
  uint8_t b[192] = {};
  const size_t n = ReadHead(utf8Path, b);
  return IsDifHead(b, n) || IsAviHead(b, n);
}

std::string ContainerHint(const std::string& utf8Path) {
  uint8_t b[192] = {};
  const size_t n = ReadHead(utf8Path, b);
  // The signatures below reach up to byte 11, so a shorter or unreadable file gets no hint.
  if (n < 12) return "";
  if (IsDifHead(b, n))
    return "it begins as a raw DV stream, but no whole DV frame could be read from it";
  const bool riff = std::memcmp(b, "RIFF", 4) == 0;
  if (IsAviHead(b, n)) return "it is an AVI file, but its video is no DV the reader accepts";
  if (riff && std::memcmp(b + 8, "WAVE", 4) == 0) return "it is a WAV sound file, not a DV AVI";
  if (std::memcmp(b + 4, "ftyp", 4) == 0) return "it is an MP4 or QuickTime file, not a DV AVI";
  if (b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) return "it is a Matroska or WebM file, not a DV AVI";
  if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x01 && b[3] == 0xBA) return "it is an MPEG program stream, not a DV AVI";
  // One byte 0x47 proves little, so the sync byte of the next 188-byte packet must be there too;
  // this needs at least 189 bytes read.
  if (b[0] == 0x47 && n > 188 && b[188] == 0x47) return "it is an MPEG transport stream, not a DV AVI";
  return "";
}

}  // namespace qel::dvavi
