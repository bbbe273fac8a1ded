/*
 * Opens a DV AVI through the library's factory, keeps its description for as long as the object
 * lives, and converts between frames and seconds. The private constructor does the work for both
 * the public one and OpenAgain: it opens the decoder, fetches the media info, then the recording
 * facts and index notes. A failure becomes a Failure that begins with the path. The accessors rely
 * on a finished constructor, which guarantees a decoder and a first video stream.
 */
#include "library/DvAviFile.h"

#include "console/Console.h"
#include "console/Failure.h"
#include "console/IndexReport.h"
#include "console/ResultText.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qel::dvavi {
namespace {

// A 525/60 frame; a 625/50 one is 144000 bytes.
constexpr uintmax_t kSmallestDvFrameBytes = 120000;

}  // namespace

// Both separators count on every system, so "a/b\c.avi" gives "c.avi".
std::string CDvAviFile::Name() const {
  const size_t slash = m_path.find_last_of("/\\");
  return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

CDvAviFile::CDvAviFile(const std::string& utf8Path) : CDvAviFile(utf8Path, true) {}

// A throw in here does not run the destructor, so whatever has been acquired by then must be
// released by hand before throwing.
CDvAviFile::CDvAviFile(const std::string& utf8Path, bool tellIndexNotes) : m_path(utf8Path) {
  if (!WidenPath(utf8Path, &m_widePath)) throw Failure(Prefix() + "cannot open the file: its name is no UTF-8");
  // A folder opens on some systems and then reads as nothing: said as it is.
  std::error_code error;
  const std::filesystem::path native = std::filesystem::u8path(utf8Path);
  if (std::filesystem::is_directory(native, error)) throw Failure(Prefix() + "it is a folder, not a file");
  QEL_OPEN_MODE mode{};
  CQelDvAviDecode* decoder = nullptr;
  const uint32_t opened = QelCreateDvAviDecode(&decoder, m_widePath.c_str(), mode);
  if (opened != DVAVI_OK || !decoder) {
    // The file is looked at more closely for this code alone, to replace the general message with
    // a more exact one; other codes go straight to DescribeOpenResult.
    if (opened == DVAVI_E_READ) {
      // A DV or AVI file too short to hold a frame: nothing else about it
      // matters.
      const uintmax_t bytes = std::filesystem::file_size(native, error);
      // file_size reports its own failure through error; its return value then means nothing,
      // hence the test before each use of bytes.
      if (!error && bytes == 0) throw Failure(Prefix() + "the file is empty");
      if (!error && bytes < kSmallestDvFrameBytes && BeginsAsDvOrAvi(utf8Path)) {
        throw Failure(Prefix() + "the file is shorter than one DV frame: " + std::to_string(bytes) +
                      " bytes (a frame is 120000 bytes, 144000 for 625/50)");
      }
    }
    const std::string hint = opened == DVAVI_E_READ ? ContainerHint(utf8Path) : std::string();
    throw Failure(Prefix() + DescribeOpenResult(opened) + (hint.empty() ? "" : ": " + hint));
  }
  m_pDecoder = decoder;

  QEL_MEDIA_INFO* info = nullptr;
  const uint32_t described = m_pDecoder->GetMediaInfo(&info);
  if (described != DVAVI_OK || !info || info->videoStreams.empty() || !info->videoStreams[0]) {
    // The info goes back to the decoder that made it, so it is released first, as in the
    // destructor.
    if (info) m_pDecoder->ReleaseMediaInfo(info);
    m_pDecoder->Release();
    m_pDecoder = nullptr;
    throw Failure(Prefix() + (described != DVAVI_OK ? DescribeResult(described)
                                                     : std::string("file is not a DV AVI: its first frame is no DV frame the codec can describe")));
  }
  m_pInfo = info;
  m_indexType = m_pDecoder->GetIndexType();
  m_pDecoder->GetRecordingFacts(0, 0, &m_recording);
  QEL_INDEX_REPORT report{};
  if (tellIndexNotes && m_pDecoder->GetIndexReport(&report) == DVAVI_OK) {
    for (const std::string& note : IndexNotes(report))
      std::fprintf(stderr, "dvavi: %snote: %s\n", Prefix().c_str(), note.c_str());
  }
}

// Compares the new opening with this one, so that frame numbers and stream indexes worked out here
// stay valid there. With mayHaveGrown, 100 frames before and 120 now pass, 90 do not; without it
// the counts must be equal.
std::unique_ptr<CDvAviFile> CDvAviFile::OpenAgain(bool mayHaveGrown) const {
  // Plain new, because std::make_unique cannot reach the private constructor.
  std::unique_ptr<CDvAviFile> again(new CDvAviFile(m_path, false));
  const auto& streams = Info().audioStreams;
  const auto& others = again->Info().audioStreams;
  const bool frames = mayHaveGrown ? again->FrameCount() >= FrameCount() : again->FrameCount() == FrameCount();
  bool same = frames && again->Is625_50() == Is625_50() && others.size() == streams.size();
  for (size_t i = 0; same && i < streams.size(); ++i) {
    // The negations compare presence: both entries null is a match, one null is a difference, and
    // the fields are read when both exist.
    same = !streams[i] == !others[i] &&
           (!streams[i] || (others[i]->streamId == streams[i]->streamId &&
                            others[i]->sampleRate == streams[i]->sampleRate &&
                            others[i]->channels == streams[i]->channels));
  }
  if (!same) throw Failure(Prefix() + "the file changed while it was being read");
  return again;
}

CDvAviFile::~CDvAviFile() {
  if (m_pDecoder) {
    m_pDecoder->ReleaseMediaInfo(m_pInfo);
    m_pDecoder->Release();
  }
}

// The frame becomes a double before the multiplication, so a large number cannot overflow an
// integer. At rate 30000 and scale 1001, frame 30 starts at 1.001 s.
double CDvAviFile::FrameSeconds(int64_t frame) const {
  const QEL_VIDEO_INFO& v = Video();
  if (v.frameRate == 0) return 0.0;
  return static_cast<double>(frame) * v.frameScale / v.frameRate;
}

int64_t CDvAviFile::FrameAtSeconds(double seconds) const {
  const QEL_VIDEO_INFO& v = Video();
  if (v.frameScale == 0) return 0;
  // A small allowance, so that the start time of a frame gives that frame.
  return FloorToInt64(seconds * v.frameRate / v.frameScale + 1e-6);
}

void CDvAviFile::CheckFrame(int64_t frame) const {
  if (frame >= 0 && frame < FrameCount()) return;
  // Told apart because the range below would read "0 to -1" for a file without frames.
  if (FrameCount() <= 0) throw Failure(Prefix() + "frame beyond the end: the file has no frames");
  char text[128];
  std::snprintf(text, sizeof text, "frame beyond the end: frame %lld, the file has %lld frames (0 to %lld)",
                static_cast<long long>(frame), static_cast<long long>(FrameCount()),
                static_cast<long long>(FrameCount() - 1));
  throw Failure(Prefix() + text);
}

// Rounds toward minus infinity, where a plain cast rounds toward zero: -0.5 gives -1.
int64_t FloorToInt64(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (x != x) return 0;
  // The bounds are compared as 2^63, which a double holds exactly, while INT64_MAX does not fit
  // one. -2^63 itself is a valid result, hence >= above and < below.
  if (x >= kTwoTo63) return INT64_MAX;
  if (x < -kTwoTo63) return INT64_MIN;
  return static_cast<int64_t>(std::floor(x));
}

std::string FormatTime(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, becomes 0 along with negative
  // times.
  if (!(seconds >= 0.0)) seconds = 0.0;
  // Rounded to whole milliseconds before the split, so a carry reaches the minutes: 59.9996 s
  // gives "01:00.000", not "00:60.000".
  const long long ms = std::llround(seconds * 1000.0);
  const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
  char text[48];
  if (h > 0) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", h, m, s, f);
  else std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", m, s, f);
  return text;
}

// A failed call is turned into -1 in both sample positions, the sign CAudioPlacement tests for;
// callers need no result code.
QEL_RECORDING_FACTS CDvAviFile::FactsOf(int64_t frame, uint32_t streamId) {
  QEL_RECORDING_FACTS facts{};
  if (m_pDecoder->GetRecordingFacts(frame, streamId, &facts) != DVAVI_OK) {
    facts.firstSample = facts.evenFirstSample = -1;
  }
  return facts;
}

}  // namespace qel::dvavi
