// DvAviFile.h - one DV AVI opened through the library's factory and
// described by GetMediaInfo, as every command needs it.
#ifndef DVAVI_DV_AVI_FILE_H
#define DVAVI_DV_AVI_FILE_H

#include "library/Concealment.h"
#include "QelDvAviDecode.h"
#include "QelDvEngine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qel::dvavi {

class CDvAviFile {
 public:
  // Opens and describes the file; throws Failure with the file's name and
  // the library's reason.
  explicit CDvAviFile(const std::string& utf8Path);
  // Frees the description, then the decoder. No scene detection may run.
  ~CDvAviFile();
  CDvAviFile(const CDvAviFile&) = delete;
  CDvAviFile& operator=(const CDvAviFile&) = delete;

  // The file opened again, for another thread (a decoder serves one thread
  // at a time), without the index notes the first opening told. Throws
  // Failure when it cannot be opened or no longer holds the frames and
  // audio streams it held; with `mayHaveGrown` a file still being written
  // may hold more frames now (its first ones are those it held).
  std::unique_ptr<CDvAviFile> OpenAgain(bool mayHaveGrown = false) const;

  CQelDvAviDecode& Decoder() { return *m_pDecoder; }
  const std::string& Path() const { return m_path; }
  // The path as the library took it (wide characters).
  const std::wstring& WidePath() const { return m_widePath; }
  // The file's name without its folders.
  std::string Name() const;
  const QEL_MEDIA_INFO& Info() const { return *m_pInfo; }
  const QEL_VIDEO_INFO& Video() const { return *m_pInfo->videoStreams[0]; }

  int64_t FrameCount() const { return Video().frameCount; }
  int IndexType() const { return m_indexType; }
  // The recording's kind, where its sound travels and the most samples a
  // frame gives, as the library told them after the description.
  const QEL_RECORDING_FACTS& Recording() const { return m_recording; }
  // The library's facts of `frame` in audio stream `streamId`: where it
  // places the frame's first sample, and where an even share of its run
  // would (-1 where it places none).
  QEL_RECORDING_FACTS FactsOf(int64_t frame, uint32_t streamId);
  bool Is625_50() const { return Video().is625_50 != 0; }
  uint32_t StoredFrameSize() const { return DvStoredFrameSize(Is625_50()); }
  // Start of a frame in seconds.
  double FrameSeconds(int64_t frame) const;
  // The frame shown at a time (rounded down), not checked against the end;
  // FloorToInt64's bounds for a time beyond any frame number.
  int64_t FrameAtSeconds(double seconds) const;

  // Throws Failure "frame beyond the end" unless 0 <= frame < FrameCount().
  void CheckFrame(int64_t frame) const;
  // Message prefix naming the file: "FILE: ".
  std::string Prefix() const { return m_path + ": "; }
  // What the library concealed for this command so far.
  ConcealmentTally& Concealed() { return m_concealed; }

 private:
  CDvAviFile(const std::string& utf8Path, bool tellIndexNotes);

  std::string m_path;
  std::wstring m_widePath;
  CQelDvAviDecode* m_pDecoder = nullptr;
  QEL_MEDIA_INFO* m_pInfo = nullptr;
  int m_indexType = 0;
  QEL_RECORDING_FACTS m_recording{};
  ConcealmentTally m_concealed;
};

// The whole number at or below x, held inside 64 bits: INT64_MAX and
// INT64_MIN beyond them, 0 for NaN (a cast of such a double is undefined).
int64_t FloorToInt64(double x);

// "H:MM:SS.mmm", or "MM:SS.mmm" below an hour.
std::string FormatTime(double seconds);

}  // namespace qel::dvavi

#endif  // DVAVI_DV_AVI_FILE_H
