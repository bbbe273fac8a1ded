// PackageMuxer.h - writes a package through FFmpeg's libavformat: the
// QuickTime or Matroska container around DV frames and PCM sound as they
// are handed in, byte for byte. The bytes go to a CReplacingFile through an
// I/O context of our own, so the package appears under its name only when
// it is complete; the container's index is written back into it at the end
// (seeks inside what is written, never past its end). A Matroska package's
// bytes go into the file on a thread of the muxer's own, in order.
//
// Memory: each packet is written as it comes (Matroska's bytes through a
// few pieces of 1 MiB, reused). What grows with the length is
// the container's own index (QuickTime's sample tables, Matroska's cues),
// some tens of bytes a frame against the frame's 120000 or 144000.
#ifndef DVAVI_PACKAGE_MUXER_H
#define DVAVI_PACKAGE_MUXER_H

#include "console/ReplacingFile.h"
#include "package/PackageLayout.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qel::dvavi {

// A time stamp in a track's time base: value x num / den seconds.
struct TrackTime {
  int64_t value = 0;
  int num = 1, den = 1;
};

class CPackageMuxer {
 public:
  // Writes the container's header; throws Failure naming the output when it
  // cannot. Track 0 is the video, 1.. the sound tracks in the layout's order.
  CPackageMuxer(const PackageLayout& layout, CReplacingFile& file);
  ~CPackageMuxer();
  CPackageMuxer(const CPackageMuxer&) = delete;
  CPackageMuxer& operator=(const CPackageMuxer&) = delete;

  // Frame `frame` (from 0) of the video track; the stored DV frame.
  void WriteFrame(int64_t frame, const uint8_t* data, size_t size);
  // Samples [firstSample, firstSample + size / blockAlign) of sound track
  // `sound` (0 for the first).
  void WriteSound(size_t sound, int64_t firstSample, const uint8_t* data, size_t size);
  // Writes the container's index and trailer; the file is then complete
  // but not yet committed.
  void Finish();

  // Where a packet's time stamp and length land in the container's time
  // base of a track (0 video, 1.. sound): what a reader gives back. Fixed
  // once the header is written, so any thread may ask while another one
  // writes.
  TrackTime FrameTime(int64_t frame) const;
  TrackTime FrameDuration() const;
  TrackTime SoundTime(size_t sound, int64_t sample) const;
  TrackTime SoundDuration(size_t sound, int64_t samples) const;

 private:
  struct State;
  void Write(int track, int64_t pts, int64_t duration, const uint8_t* data, size_t size);
  [[noreturn]] void Fail(const std::string& what, int code);

  std::unique_ptr<State> m_state;
  CReplacingFile& m_file;
};

// The name and version of the linked libavformat ("Lavf59.27.100"), as a
// framemd5 list of it states them.
std::string MuxingLibraryIdent();

}  // namespace qel::dvavi

#endif  // DVAVI_PACKAGE_MUXER_H
