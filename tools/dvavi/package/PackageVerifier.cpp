/*
 * Demuxes a package with libavformat and compares what comes out with the MD5 lists beside it,
 * stopping at the first difference. Video packets pair one to one with list lines, while each
 * sound track gathers its bytes in a CSoundCheck until the piece its list names is whole. Failure
 * is thrown when the package or a list cannot be opened or there is no video track; a mismatch, or
 * a read error further in, comes back as an outcome whose agrees is still false.
 */
#include "package/PackageVerifier.h"

#include "console/Console.h"
#include "console/Failure.h"
#include "package/FrameMd5.h"
#include "package/PackageWriter.h"
#include "writing/OutputFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <filesystem>
#include <fstream>
#include <memory>

namespace qel::dvavi {
namespace {

// A code libavutil does not know still gives text, since av_strerror then writes a generic message
// with the number.
std::string AvErrorWords(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The largest sound packet a list may name: a second of the fastest PCM.
constexpr int64_t kMaxSoundPiece = 192000 * 4;

// One sound track: its bytes as they come, checked in the pieces its list
// gives. Holds at most one piece and a packet.
class CSoundCheck {
 public:
  // Each track reads the list through a file stream of its own, so tracks advance independently
  // however the container interleaves them. m_in must stay declared before m_list, which is built
  // on it.
  CSoundCheck(const std::string& listName, int stream) : m_in(std::filesystem::u8path(listName)), m_list(m_in, stream) {}
  bool Opened() const { return m_in.is_open(); }

  // Adds a packet's bytes; false with the difference in words when a piece
  // differs or the list has no more.
  bool Add(const uint8_t* data, size_t size, size_t track, std::string* difference) {
    // Packet and piece boundaries need not meet. With listed pieces of 4096 bytes and packets of
    // 3000, the first packet only waits; the second makes 6000, of which 4096 are checked and 1904
    // stay for the next call.
    m_bytes.insert(m_bytes.end(), data, data + size);
    m_total += static_cast<int64_t>(size);
    while (!m_bytes.empty()) {
      // A line is read only while bytes are waiting, so a list that ends exactly with its track is
      // no difference here.
      if (!m_haveLine && !(m_haveLine = m_list.Next(&m_line))) {
        *difference = "sound track " + std::to_string(track) + " goes on past the end of its list (at byte " +
                      std::to_string(m_checked) + ")";
        return false;
      }
      // No packet of a package is that large: a list that says so is wrong,
      // and is not followed by holding the whole track.
      if (m_line.size > kMaxSoundPiece) {
        *difference = "line " + std::to_string(m_list.LineNumber()) + " of the sound's list names a packet of " +
                      std::to_string(m_line.size) + " bytes";
        return false;
      }
      // The piece is not whole yet: its line stays held in m_line for the next packet, and true
      // means only that nothing has differed so far.
      if (static_cast<int64_t>(m_bytes.size()) < m_line.size) return true;
      const std::string md5 = Md5Hex(m_bytes.data(), static_cast<size_t>(m_line.size));
      if (md5 != m_line.md5) {
        *difference = "sound track " + std::to_string(track) + " differs at its packet of time " +
                      std::to_string(m_line.pts) + " (bytes " + std::to_string(m_checked) + " to " +
                      std::to_string(m_checked + m_line.size) + ", list line " + std::to_string(m_list.LineNumber()) +
                      "): MD5 " + md5 + ", listed " + m_line.md5;
        return false;
      }
      m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_line.size));
      m_checked += m_line.size;
      m_haveLine = false;
    }
    return true;
  }

  // At the end of the package: false when bytes are left over or the list
  // names more.
  bool Finish(size_t track, std::string* difference) {
    Md5Line more;
    // Leftover bytes are a piece cut short, and a further line is sound that never came. Next
    // consumes a line, so it is asked last.
    if (!m_bytes.empty() || m_haveLine || m_list.Next(&more)) {
      *difference = "sound track " + std::to_string(track) + " ends after " + std::to_string(m_total) +
                    " bytes, before its list does";
      return false;
    }
    return true;
  }
  int64_t Total() const { return m_total; }

 private:
  std::ifstream m_in;
  CMd5ListReader m_list;
  Md5Line m_line;
  // True while m_line is read but its piece is not yet checked.
  bool m_haveLine = false;
  std::vector<uint8_t> m_bytes;
  // m_checked counts bytes that matched and so is the offset of the current piece; m_total counts
  // bytes received. They differ by what m_bytes holds.
  int64_t m_checked = 0, m_total = 0;
};

}  // namespace

VerifyOutcome VerifyPackage(const std::string& utf8Package) {
  const std::string videoName = VideoFixityName(utf8Package), soundName = SoundFixityName(utf8Package);
  std::ifstream videoIn(std::filesystem::u8path(videoName));
  if (!videoIn) throw Failure(videoName + ": cannot read the fixity list beside the package");

  AVFormatContext* opened = nullptr;
  // On failure avformat_open_input frees the context itself, so the owning pointer takes it only
  // after success.
  int code = avformat_open_input(&opened, utf8Package.c_str(), nullptr, nullptr);
  if (code < 0) throw Failure(utf8Package + ": cannot read the package: " + AvErrorWords(code));
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);

  int videoStream = -1;
  // Sound tracks are numbered by their order among the audio streams: video, sound, sound gives
  // -1, 0, 1. These numbers also select the stream in the sound list.
  std::vector<int> soundOf(input->nb_streams, -1);  // stream index -> sound track
  size_t soundTracks = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoStream < 0) videoStream = static_cast<int>(i);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) soundOf[i] = static_cast<int>(soundTracks++);
  }
  if (videoStream < 0) throw Failure(utf8Package + ": the package has no video track");

  std::vector<std::unique_ptr<CSoundCheck>> sound;
  if (soundTracks > 0) {
    std::ifstream header(std::filesystem::u8path(soundName));
    if (!header) throw Failure(soundName + ": cannot read the sound's fixity list beside the package");
    // This stream serves only to count the list's tracks. A wrong count is reported as a
    // difference, not thrown, and is settled before any packet is read.
    const int listed = FrameMd5StreamCount(header);
    if (listed != static_cast<int>(soundTracks)) {
      VerifyOutcome outcome;
      outcome.difference = "the package has " + std::to_string(soundTracks) + " sound tracks, its list " +
                           std::to_string(listed);
      return outcome;
    }
    for (size_t t = 0; t < soundTracks; ++t) sound.push_back(std::make_unique<CSoundCheck>(soundName, static_cast<int>(t)));
  }

  VerifyOutcome outcome;
  CMd5ListReader videoList(videoIn, 0);
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  for (;;) {
    StopIfInterrupted(utf8Package);
    code = av_read_frame(input.get(), packet.get());
    if (code == AVERROR_EOF) break;
    if (code < 0) {
      outcome.difference = "the package cannot be read past video frame " + std::to_string(outcome.frames) + ": " +
                           AvErrorWords(code);
      return outcome;
    }
    const int stream = packet->stream_index;
    if (stream == videoStream) {
      Md5Line line;
      const int64_t frame = outcome.frames;
      // One line is taken per video packet, so an extra, missing or swapped frame shows at the
      // first place where the two part.
      if (!videoList.Next(&line)) {
        outcome.difference = "frame " + std::to_string(frame) + " is past the end of the list (" +
                             std::to_string(frame) + " frames listed)";
        return outcome;
      }
      const std::string md5 = Md5Hex(packet->data, static_cast<size_t>(packet->size));
      if (md5 != line.md5 || packet->size != line.size) {
        outcome.difference = "frame " + std::to_string(frame) + " differs (list line " +
                             std::to_string(videoList.LineNumber()) + "): " + std::to_string(packet->size) +
                             " bytes of MD5 " + md5 + ", listed " + std::to_string(line.size) + " bytes of MD5 " +
                             line.md5;
        return outcome;
      }
      // Counted only after a match, so outcome.frames is both the number of frames that agreed and
      // the index of the next one.
      ++outcome.frames;
    } else if (stream >= 0 && static_cast<size_t>(stream) < soundOf.size() && soundOf[stream] >= 0) {
      const size_t t = static_cast<size_t>(soundOf[stream]);
      if (!sound[t]->Add(packet->data, static_cast<size_t>(packet->size), t, &outcome.difference)) return outcome;
    }
    // Releases the packet's data before the next read reuses it; on the early returns PacketFreer
    // does this.
    av_packet_unref(packet.get());
  }
  // Matching packets alone do not prove a whole package: one cut short would agree up to its end,
  // so the lists must be used up too.
  Md5Line more;
  if (videoList.Next(&more)) {
    outcome.difference = "the package ends after " + std::to_string(outcome.frames) +
                         " frames, and its list names more (line " + std::to_string(videoList.LineNumber()) + ")";
    return outcome;
  }
  for (size_t t = 0; t < sound.size(); ++t) {
    if (!sound[t]->Finish(t, &outcome.difference)) return outcome;
    outcome.soundBytes.push_back(sound[t]->Total());
  }
  // Set only here, once every frame, sound track and list end has passed.
  outcome.agrees = true;
  return outcome;
}

}  // namespace qel::dvavi
