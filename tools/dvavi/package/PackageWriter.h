// PackageWriter.h - a tape, or frames [first, end) of it, as a preservation
// package: the stored DV frames byte for byte as the video track (read
// with GetRawFrame), each of the library's audio streams as a PCM track of
// its delivery (GetAudio, sample-exact, from where GetRecordingFacts places
// the first frame's sound), the first frame's time code, a chapter per
// recording of the tape story, the tape's facts as tags; beside it the
// fixity lists of its packets, "OUT.framemd5" for the video and
// "OUT.sound.framemd5" for the sound, in the form ffmpeg prints for them.
// Frames are read a batch at a time, hashed on a pool and written by the
// muxer on a thread of its own, a few batches behind, each sound track
// fetched on a thread of its own: memory stays bounded whatever the length.
#ifndef DVAVI_PACKAGE_WRITER_H
#define DVAVI_PACKAGE_WRITER_H

#include "library/DvAviFile.h"
#include "library/FrameFacts.h"
#include "package/PackageLayout.h"
#include "report/TapeStory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

struct PackageRequest {
  int64_t first = 0;
  int64_t end = 0;  // exclusive
  // The package ends where the file does: its sound runs to the end of
  // each stream, however far past the last frame's share that is.
  bool toEndOfAudio = false;
  // The sound as the frames recorded it (CRecordedSound), not as the
  // library delivers it; only for sound inside the frames.
  bool asRecorded = false;
  PackageKind kind = PackageKind::QuickTime;
  std::string output;  // UTF-8
  bool showProgress = false;
  std::string progressLabel = "package";
};

struct PackageResult {
  int64_t frames = 0;
  std::vector<int64_t> samples;  // per sound track
  size_t chapters = 0;
  bool silenced = false;  // some of the sound was delivered as silence
  std::vector<std::string> notes;  // for standard error
};

// The names of the fixity lists beside a package.
std::string VideoFixityName(const std::string& package);
std::string SoundFixityName(const std::string& package);

// The layout's chapters and tags from the story of the tape (which covers
// at least frames [first, end)): the recordings that overlap the range, cut
// to it (the time codes at a cut read from its frames), and the facts of
// those.
void DescribeTape(const CTapeStory& story, int64_t first, int64_t end, CFrameFacts& facts, PackageLayout* layout);

// Writes the package and its lists; throws Failure naming what it cannot
// write. Nothing appears under the names unless all is written.
PackageResult WritePackage(CDvAviFile& file, const CTapeStory& story, const PackageRequest& request);

}  // namespace qel::dvavi

#endif  // DVAVI_PACKAGE_WRITER_H
