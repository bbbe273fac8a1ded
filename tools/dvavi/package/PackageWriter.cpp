#include "package/PackageWriter.h"

#include "console/Console.h"
#include "console/Failure.h"
#include "console/Progress.h"
#include "console/ReplacingFile.h"
#include "console/ResultText.h"
#include "library/AudioPlacement.h"
#include "library/FrameFacts.h"
#include "library/RecordedSound.h"
#include "package/FrameMd5.h"
#include "package/PackageMuxer.h"
#include "writing/OutputFile.h"
#include "writing/WriteBehind.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace qel::dvavi {
namespace {

// Frames read, hashed and written together, 1.2 MB at most; the hashing and
// the writing of the batches before run beside the reading of the next,
// up to kWriteBehindBatches of them waiting to be written.
constexpr int64_t kBatchFrames = 8;
constexpr size_t kWriteBehindBatches = 6;
// Sound packets hold this many samples, the last of a track fewer. A
// QuickTime reader hands PCM back in pieces of 1024 samples within each
// chunk of the file; packets of that size come back as they went in, from
// either container, so their fixity lines are what a reader prints.
constexpr int64_t kPacketSamples = 1024;
// Samples asked of GetAudio at a time.
constexpr int64_t kFetchSamples = 16 * kPacketSamples;
// Sound packets a feed keeps ready ahead of the writer (some 2 s of sound).
constexpr size_t kFeedPackets = 96;
// Sound packets past the last frame handed to the writing at a time.
constexpr size_t kTailPackets = 64;

std::string JoinDistinct(const std::vector<std::string>& items) {
  std::vector<std::string> seen;
  std::string text;
  for (const std::string& item : items) {
    if (item.empty() || std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
    seen.push_back(item);
    text += (text.empty() ? "" : "; ") + item;
  }
  return text;
}

// The sound of a frame: "48000 Hz 16-bit 2 ch locked" (16-bit stereo is a
// channel in each half), "32000 Hz 12-bit 4 ch unlocked" (both halves
// recorded alike), else each half's own after a " + ".
std::string AudioModeText(const DV_FRAME_FACTS& facts) {
  const DV_AUDIO_BLOCK_FACTS& a = facts.audio[0];
  const DV_AUDIO_BLOCK_FACTS& b = facts.audio[1];
  const bool first = a.state == DVFACTS_AUDIO_PRESENT, second = b.state == DVFACTS_AUDIO_PRESENT;
  if (first && second && a.sampleRate == b.sampleRate && a.bits == b.bits && a.locked == b.locked) {
    DV_AUDIO_BLOCK_FACTS both = a;
    both.channels = static_cast<uint8_t>(a.channels + b.channels);
    return AudioBlockText(both);
  }
  if (first && second) return AudioBlockText(a) + " + " + AudioBlockText(b);
  return first ? AudioBlockText(a) : second ? AudioBlockText(b) : std::string();
}

// One of the library's audio streams as a sound track: its samples
// fetched from GetAudio in blocks and cut into packets.
// With --as-recorded, the frames' own samples instead (CRecordedSound), at
// the format of the first frame with sound, up to a frame of another one.
class CSoundTrack {
 public:
  CSoundTrack(CDvAviFile& file, const QEL_AUDIO_INFO& audio, int64_t first, int64_t end)
      : m_file(file), m_audio(audio), m_next(first), m_end(end), m_blockAlign(2u * audio.channels),
        m_sampleRate(audio.sampleRate) {}
  // As recorded: frames [firstFrame, endFrame) of the stream; throws
  // Failure when none of them records sound in it.
  CSoundTrack(CDvAviFile& file, const QEL_AUDIO_INFO& audio, int64_t firstFrame, int64_t endFrame, bool)
      : m_file(file), m_audio(audio), m_next(firstFrame), m_end(endFrame), m_blockAlign(4),
        m_recorded(std::make_unique<CRecordedSound>(file, audio.streamId)) {
    while (m_next < m_end && !m_recorded->Read(m_next).format.HasSound()) ++m_next;
    if (m_next == m_end) {
      throw Failure(file.Prefix() + "the frames record no sound in audio stream " + std::to_string(audio.streamId));
    }
    m_format = m_recorded->Read(m_next).format;
    m_sampleRate = m_format.sampleRate;
  }

  const QEL_AUDIO_INFO& Audio() const { return m_audio; }
  uint32_t SampleRate() const { return m_sampleRate; }
  uint32_t Channels() const { return m_blockAlign / 2; }
  // As recorded: the frame where the sound's format changed and the track
  // ended (-1: none), and the formats.
  int64_t ChangeFrame() const { return m_changeFrame; }
  RecordedFormat Format() const { return m_format; }
  RecordedFormat ChangedTo() const { return m_changedTo; }
  // The package's sample number of the next packet.
  int64_t PacketStart() const { return m_packetStart; }
  // True when no packet is left.
  bool Done() { return Have() == 0 && !Fill(1); }
  // The next packet: kPacketSamples samples, or the rest at the end; false
  // when none is left.
  bool TakePacket(std::vector<uint8_t>* packet, bool* silenced) {
    m_silenced = silenced;
    Fill(kPacketSamples);
    const size_t samples = std::min<size_t>(Have(), static_cast<size_t>(kPacketSamples));
    if (samples == 0) return false;
    packet->assign(m_pending.begin() + static_cast<std::ptrdiff_t>(m_offset),
                   m_pending.begin() + static_cast<std::ptrdiff_t>(m_offset + samples * m_blockAlign));
    m_offset += samples * m_blockAlign;
    m_packetStart += static_cast<int64_t>(samples);
    return true;
  }

 private:
  size_t Have() const { return (m_pending.size() - m_offset) / m_blockAlign; }

  // Fetches until `samples` are waiting or the sound ends; true when any is.
  bool Fill(int64_t samples) {
    while (static_cast<int64_t>(Have()) < samples && !m_ended) Fetch();
    return Have() > 0;
  }

  void Fetch() {
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_offset));
    m_offset = 0;
    if (m_recorded) return FetchRecorded();
    int64_t want = kFetchSamples;
    if (m_end >= 0) want = std::min(want, m_end - m_next);
    if (want <= 0) {
      m_ended = true;
      return;
    }
    const size_t before = m_pending.size();
    m_pending.resize(before + static_cast<size_t>(want) * m_blockAlign);
    uint32_t count = static_cast<uint32_t>(want);
    uint32_t size = static_cast<uint32_t>(static_cast<size_t>(want) * m_blockAlign);
    const uint32_t result =
        m_file.Decoder().GetAudio(m_next, &count, m_pending.data() + before, &size, m_audio.channels, m_audio.streamId, 1);
    if (!IsSuccessOrWarning(result)) {
      m_pending.resize(before);
      // Past the stated count a failure only marks the end of an open range.
      if (m_end < 0 && m_next >= m_audio.sampleCount) {
        m_ended = true;
        return;
      }
      throw Failure(m_file.Prefix() + "audio at sample " + std::to_string(m_next) + ": " + DescribeResult(result));
    }
    if (result == DVAVI_W_AUDIOSILENCE && m_silenced) *m_silenced = true;
    const size_t delivered = std::min<size_t>(size, static_cast<size_t>(want) * m_blockAlign) / m_blockAlign;
    m_pending.resize(before + delivered * m_blockAlign);
    m_next += static_cast<int64_t>(delivered);
    if (result == DVAVI_W_ENDOFSTREAM || delivered == 0) m_ended = true;
  }

  // The next frame's recorded samples; the end at a change of format.
  void FetchRecorded() {
    for (; m_next < m_end; ++m_next) {
      const RecordedFrame& frame = m_recorded->Read(m_next);
      if (!frame.format.HasSound()) continue;
      if (frame.format != m_format) {
        m_changeFrame = m_next;
        m_changedTo = frame.format;
        break;
      }
      if (frame.silenced && m_silenced) *m_silenced = true;
      const auto* bytes = reinterpret_cast<const uint8_t*>(frame.pcm.data());
      m_pending.insert(m_pending.end(), bytes, bytes + frame.pcm.size() * sizeof(int16_t));
      ++m_next;
      return;
    }
    m_ended = true;
  }

  CDvAviFile& m_file;
  const QEL_AUDIO_INFO& m_audio;
  int64_t m_next;  // the stream's next sample to fetch (as recorded: frame)
  int64_t m_end;   // -1: to the end of the stream
  uint32_t m_blockAlign;
  uint32_t m_sampleRate = 0;
  std::unique_ptr<CRecordedSound> m_recorded;
  RecordedFormat m_format, m_changedTo;
  int64_t m_changeFrame = -1;
  std::vector<uint8_t> m_pending;
  size_t m_offset = 0;
  int64_t m_packetStart = 0;
  bool m_ended = false;
  bool* m_silenced = nullptr;
};

// A sound track fetched, cut and hashed on a thread of its own, on a
// decoder of its own (its file opened again), so that GetAudio and the
// MD5 of the sound run beside the reading and writing of the frames. The
// packets come out in order; a failure of the thread is thrown by the call
// that would have met it.
class CSoundFeed {
 public:
  struct Packet {
    int64_t start = 0;  // the package's sample number
    std::vector<uint8_t> bytes;
    std::string md5;
  };

  CSoundFeed(std::unique_ptr<CDvAviFile> file, CSoundTrack track)
      : m_file(std::move(file)), m_track(std::move(track)), m_sampleRate(m_track.SampleRate()),
        m_channels(m_track.Channels()) {
    m_thread = std::thread([this] { Run(); });
  }
  ~CSoundFeed() { Stop(); }
  CSoundFeed(const CSoundFeed&) = delete;
  CSoundFeed& operator=(const CSoundFeed&) = delete;

  uint32_t SampleRate() const { return m_sampleRate; }
  uint32_t Channels() const { return m_channels; }
  // The package's sample number of the next packet.
  int64_t PacketStart() const { return m_taken; }
  // True when no packet is left.
  bool Done() { return !Wait(); }
  // The next packet; false when none is left.
  bool TakePacket(Packet* packet) {
    if (!Wait()) return false;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      *packet = std::move(m_ready.front());
      m_ready.pop_front();
    }
    m_room.notify_one();
    m_taken = packet->start + static_cast<int64_t>(packet->bytes.size() / (2u * Channels()));
    return true;
  }
  // Once Done(): the track itself (its change of format, its audio
  // stream) and whether some sound was written as silence.
  const CSoundTrack& Track() {
    Stop();
    return m_track;
  }
  bool Silenced() {
    Stop();
    return m_silenced;
  }

 private:
  void Run() {
    try {
      for (;;) {
        Packet p;
        p.start = m_track.PacketStart();
        if (!m_track.TakePacket(&p.bytes, &m_silenced)) break;
        p.md5 = Md5Hex(p.bytes.data(), p.bytes.size());
        std::unique_lock<std::mutex> hold(m_lock);
        m_room.wait(hold, [this] { return m_stop || m_ready.size() < kFeedPackets; });
        if (m_stop) return;
        m_ready.push_back(std::move(p));
        m_filled.notify_one();
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_failure = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    m_filled.notify_one();
  }

  // Waits for the next packet or the end; true when a packet is ready.
  bool Wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_filled.wait(hold, [this] { return m_ended || !m_ready.empty(); });
    if (!m_ready.empty()) return true;
    if (m_failure) std::rethrow_exception(m_failure);
    return false;
  }

  void Stop() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stop = true;
    }
    m_room.notify_one();
    m_thread.join();
  }

  std::unique_ptr<CDvAviFile> m_file;
  CSoundTrack m_track;  // the thread's alone until it is joined
  bool m_silenced = false;  // likewise
  const uint32_t m_sampleRate, m_channels;
  int64_t m_taken = 0;
  std::mutex m_lock;
  std::condition_variable m_room, m_filled;
  std::deque<Packet> m_ready;
  std::exception_ptr m_failure;
  bool m_ended = false, m_stop = false;
  std::thread m_thread;
};

// A packet for the muxer: a frame of the video track (bytes borrowed from
// its batch), or samples of a sound track (bytes its own).
struct PackagePacket {
  bool video = true;
  size_t sound = 0;    // the sound track (video false)
  int64_t number = 0;  // the package's frame, or the track's first sample
  const uint8_t* data = nullptr;
  std::vector<uint8_t> owned;
};

// A batch's hashing on the pool, waited for before the batch lets go of
// its frames, wherever it is dropped (a failure may drop a batch the pool
// still reads).
class CHashing {
 public:
  CHashing() = default;
  CHashing(CHashing&& other) noexcept : m_pool(other.m_pool), m_ticket(other.m_ticket) { other.m_pool = nullptr; }
  CHashing& operator=(CHashing&& other) noexcept {
    if (this != &other) {
      Wait();
      m_pool = other.m_pool;
      m_ticket = other.m_ticket;
      other.m_pool = nullptr;
    }
    return *this;
  }
  ~CHashing() { Wait(); }
  void Start(CMd5Pool& pool, uint64_t ticket) {
    Wait();
    m_pool = &pool;
    m_ticket = ticket;
  }
  // Returns once the hashes are in.
  void Wait() {
    if (m_pool) m_pool->Wait(m_ticket);
    m_pool = nullptr;
  }

 private:
  CMd5Pool* m_pool = nullptr;
  uint64_t m_ticket = 0;
};

// Frames read together, their hashes, and the packets to write in order
// (the frames, each with the sound that begins before the next). Its
// buffers are kept from one batch to the next (CWriteBehind's Take).
struct PackageBatch {
  PackageBatch() = default;
  PackageBatch(PackageBatch&&) = default;
  // The batch's own hashing is waited for before its frames go.
  PackageBatch& operator=(PackageBatch&& other) noexcept {
    hashing = std::move(other.hashing);
    frames = std::move(other.frames);
    data = std::move(other.data);
    hashes = std::move(other.hashes);
    first = other.first;
    packets = std::move(other.packets);
    return *this;
  }

  std::vector<std::vector<uint8_t>> frames;
  std::vector<const uint8_t*> data;  // the frames read, in order
  std::vector<std::string> hashes;   // filled by the pool
  int64_t first = 0;                 // the package's frame number of data[0]
  std::vector<PackagePacket> packets;
  // Declared last, so that it is dropped first: it waits for the hashing
  // before the buffers above go.
  CHashing hashing;
};

PackageVideo VideoOf(CDvAviFile& file, const FrameRecord& first) {
  const QEL_VIDEO_INFO& info = file.Video();
  PackageVideo v;
  v.is625_50 = file.Is625_50();
  v.chroma420 = info.videoParam4 == DVENGINE_CHROMA_420;
  v.wide = (first.IsDv() && (first.facts.present & DVFACTS_VIDEO_CONTROL)) ? first.facts.aspect == DVENGINE_ASPECT_16_9
                                                                           : info.videoParam3 == DVENGINE_ASPECT_16_9;
  v.width = info.videoParam1 ? info.videoParam1 : 720;
  v.height = info.videoParam2 ? info.videoParam2 : (v.is625_50 ? 576 : 480);
  if (info.frameRate == 0 || info.frameScale == 0 || info.frameRate > INT32_MAX || info.frameScale > INT32_MAX) {
    throw Failure(file.Prefix() + "the file states no frame rate a package can take");
  }
  v.frameRate = info.frameRate;
  v.frameScale = info.frameScale;
  v.frameBytes = file.StoredFrameSize();
  return v;
}

void AppendOrFail(CReplacingFile& file, const std::string& text) {
  if (!file.Append(text.data(), text.size())) ThrowWriteFailure(file);
}

}  // namespace

std::string VideoFixityName(const std::string& package) { return package + ".framemd5"; }
std::string SoundFixityName(const std::string& package) { return package + ".sound.framemd5"; }

void DescribeTape(const CTapeStory& story, int64_t first, int64_t end, CFrameFacts& facts, PackageLayout* layout) {
  std::vector<std::string> dates, modes;
  bool is625_50 = false, system = false;
  for (const Recording& r : story.Recordings()) {
    if (r.lastFrame < first || r.firstFrame >= end) continue;
    PackageChapter chapter;
    chapter.firstFrame = std::max(r.firstFrame, first) - first;
    chapter.endFrame = std::min(r.lastFrame + 1, end) - first;
    const std::string date = r.firstDated.frame >= 0 ? RecordingTimeText(r.firstDated) : std::string();
    // A recording cut by the range: the time codes of the frames at the cuts,
    // where they carry one.
    std::string from = r.firstTimecoded.frame >= 0 ? TimecodeText(r.firstTimecoded) : std::string();
    std::string to = r.lastTimecoded.frame >= 0 ? TimecodeText(r.lastTimecoded) : std::string();
    if (r.firstFrame < first) from = TimecodeText(facts.Read(first));
    if (r.lastFrame >= end) to = TimecodeText(facts.Read(end - 1));
    const std::string codes = from.empty() || to.empty() ? std::string() : from + "-" + to;
    chapter.title = date.empty() ? "no recording date" : date;
    if (!codes.empty()) chapter.title += ", " + codes;
    layout->chapters.push_back(chapter);
    dates.push_back(date);
    if (r.first.IsDv()) {
      modes.push_back(AudioModeText(r.first.facts));
      if (!system) is625_50 = r.first.facts.is625_50 != 0;
      system = true;
    }
  }
  if (!system) is625_50 = layout->video.is625_50;
  layout->metadata.emplace_back("dv_system", is625_50 ? "625/50" : "525/60");
  const std::string audio = JoinDistinct(modes);
  if (!audio.empty()) layout->metadata.emplace_back("dv_audio", audio);
  const std::string when = JoinDistinct(dates);
  if (!when.empty()) layout->metadata.emplace_back("dv_recording_dates", when);
  layout->metadata.emplace_back("dv_recordings", std::to_string(layout->chapters.size()));
}

PackageResult WritePackage(CDvAviFile& file, const CTapeStory& story, const PackageRequest& request) {
  if (request.end <= request.first) throw Failure(file.Prefix() + "no frames to package");
  CFrameFacts facts(file);
  const FrameRecord firstRecord = facts.Read(request.first);
  PackageLayout layout;
  layout.kind = request.kind;
  layout.video = VideoOf(file, firstRecord);
  layout.timecode = TimecodeText(firstRecord);
  DescribeTape(story, request.first, request.end, facts, &layout);

  std::vector<std::unique_ptr<CSoundFeed>> tracks;
  const auto& streams = file.Info().audioStreams;
  for (size_t i = 0; i < streams.size(); ++i) {
    const QEL_AUDIO_INFO* a = streams[i];
    if (!a || a->sampleRate == 0) continue;
    if (a->channels < 1 || a->channels > 2) {
      throw Failure(file.Prefix() + "an audio stream of " + std::to_string(a->channels) +
                    " channels: only mono and stereo sound can be packaged");
    }
    // The same frames and streams, or a Failure; its index notes were told.
    std::unique_ptr<CDvAviFile> own = file.OpenAgain();
    const auto& ownStreams = own->Info().audioStreams;
    CDvAviFile& f = *own;
    const QEL_AUDIO_INFO& ownAudio = *ownStreams[i];
    if (request.asRecorded) {
      CSoundTrack track(f, ownAudio, request.first, request.end, true);
      tracks.push_back(std::make_unique<CSoundFeed>(std::move(own), std::move(track)));
    } else {
      CAudioPlacement place(file, *a);
      const int64_t from = place.StartOf(request.first);
      const int64_t to = request.toEndOfAudio ? -1 : place.StartOf(request.end);
      tracks.push_back(std::make_unique<CSoundFeed>(std::move(own), CSoundTrack(f, ownAudio, from, to)));
    }
    layout.sound.push_back({tracks.back()->Channels(), tracks.back()->SampleRate()});
  }

  CReplacingFile package(request.output, {file.Path()});
  CReplacingFile videoList(VideoFixityName(request.output), {file.Path()});
  std::unique_ptr<CReplacingFile> soundList;
  if (!tracks.empty()) soundList = std::make_unique<CReplacingFile>(SoundFixityName(request.output), std::vector<std::string>{file.Path()});
  CPackageMuxer muxer(layout, package);

  Md5Stream video;
  video.timeBase = muxer.FrameDuration();
  video.codec = "dvvideo";
  video.width = layout.video.width;
  video.height = layout.video.height;
  const auto sar = DvSampleAspect(layout.video);
  video.sarNum = sar.first;
  video.sarDen = sar.second;
  AppendOrFail(videoList, FrameMd5Header({video}));
  std::vector<Md5Stream> soundStreams;
  std::vector<TrackTime> soundBases;
  for (size_t s = 0; s < tracks.size(); ++s) {
    Md5Stream m;
    m.timeBase = muxer.SoundTime(s, 0);
    m.video = false;
    m.codec = "pcm_s16le";
    m.sampleRate = layout.sound[s].sampleRate;
    m.channels = layout.sound[s].channels;
    soundStreams.push_back(m);
    soundBases.push_back(m.timeBase);
  }
  if (soundList) AppendOrFail(*soundList, FrameMd5Header(soundStreams));
  CMd5LineOrder soundOrder(soundBases);

  PackageResult result;
  CSoundFeed::Packet packet;
  std::string soundLines;
  // Hands sound track s's next packet to the writing, into `packets`, and
  // notes its line; false when the track has none left.
  auto takeSoundPacket = [&](size_t s, std::vector<PackagePacket>* packets) {
    if (!tracks[s]->TakePacket(&packet)) return false;
    const int64_t start = packet.start;
    const int64_t samples = tracks[s]->PacketStart() - start;
    const TrackTime at = muxer.SoundTime(s, start);
    soundOrder.Add({static_cast<int>(s), at.value, at.value, muxer.SoundDuration(s, samples).value,
                    static_cast<int64_t>(packet.bytes.size()), std::move(packet.md5)},
                   &soundLines);
    PackagePacket p;
    p.video = false;
    p.sound = s;
    p.number = start;
    p.owned = std::move(packet.bytes);
    packets->push_back(std::move(p));
    return true;
  };
  const uint64_t frameRate = layout.video.frameRate, frameScale = layout.video.frameScale;

  const int64_t frames = request.end - request.first;
  const size_t frameBytes = file.StoredFrameSize();
  // The pool outlives the batches, which wait for their hashing before they
  // let go of their frames.
  CMd5Pool pool;
  // The writing thread: a batch's packets through the muxer, then, once
  // the batch is hashed, its video lines. The muxer and the video list are
  // that thread's until Finish; this one only tells times, fixed since the
  // header.
  CWriteBehind<PackageBatch> writing(kWriteBehindBatches, [&](PackageBatch& b) {
    for (const PackagePacket& p : b.packets) {
      if (p.video) {
        muxer.WriteFrame(p.number, p.data, frameBytes);
      } else {
        muxer.WriteSound(p.sound, p.number, p.owned.data(), p.owned.size());
      }
    }
    b.packets.clear();
    b.hashing.Wait();
    for (size_t i = 0; i < b.data.size(); ++i) {
      const TrackTime at = muxer.FrameTime(b.first + static_cast<int64_t>(i));
      // A reader gives every frame the track's one frame length.
      AppendOrFail(videoList, FrameMd5LineText({0, at.value, at.value, muxer.FrameDuration().value,
                                               static_cast<int64_t>(frameBytes), b.hashes[i]}));
    }
  });
  CProgressBar progress(request.showProgress, request.progressLabel, frames);
  for (int64_t done = 0; done < frames;) {
    StopIfInterrupted(request.output);
    PackageBatch b = writing.Take();
    b.hashing.Wait();  // done already for a batch written: its frames are free
    const int64_t count = std::min<int64_t>(kBatchFrames, frames - done);
    b.first = done;
    b.data.clear();
    b.packets.clear();
    // Made on first use, while the writing thread works through the batches
    // before (their pages are touched here, not before the first write).
    if (b.frames.size() < static_cast<size_t>(count)) b.frames.resize(static_cast<size_t>(count), std::vector<uint8_t>(frameBytes));
    for (int64_t i = 0; i < count; ++i) {
      const int64_t f = request.first + done + i;
      const uint32_t read = file.Decoder().GetRawFrame(f, b.frames[static_cast<size_t>(i)].data());
      if (read != DVAVI_OK) throw Failure(file.Prefix() + "frame " + std::to_string(f) + ": " + DescribeResult(read));
      b.data.push_back(b.frames[static_cast<size_t>(i)].data());
    }
    b.hashing.Start(pool, pool.Hash(b.data, std::vector<size_t>(b.data.size(), frameBytes), &b.hashes));
    for (int64_t i = 0; i < count; ++i) {
      const int64_t k = done + i;
      PackagePacket p;
      p.number = k;
      p.data = b.data[static_cast<size_t>(i)];
      b.packets.push_back(std::move(p));
      // The sound that begins before the next frame goes beside this one.
      for (size_t s = 0; s < tracks.size(); ++s) {
        const uint64_t rate = tracks[s]->SampleRate();
        while (static_cast<uint64_t>(tracks[s]->PacketStart()) * frameRate <
                   static_cast<uint64_t>(k + 1) * frameScale * rate &&
               takeSoundPacket(s, &b.packets)) {
        }
      }
    }
    writing.Add(std::move(b));
    if (soundList) AppendOrFail(*soundList, soundLines);
    soundLines.clear();
    done += count;
    progress.Update(done);
  }
  // The sound past the last frame, earliest packet first, in batches of
  // their own.
  PackageBatch tail = writing.Take();
  tail.data.clear();
  tail.packets.clear();
  for (;;) {
    size_t next = tracks.size();
    for (size_t s = 0; s < tracks.size(); ++s) {
      if (tracks[s]->Done()) continue;
      if (next == tracks.size() || tracks[s]->PacketStart() * static_cast<int64_t>(tracks[next]->SampleRate()) <
                                       tracks[next]->PacketStart() * static_cast<int64_t>(tracks[s]->SampleRate())) {
        next = s;
      }
    }
    if (next == tracks.size()) break;
    takeSoundPacket(next, &tail.packets);
    if (tail.packets.size() == kTailPackets) {
      writing.Add(std::move(tail));
      tail = writing.Take();
      tail.data.clear();
      tail.packets.clear();
    }
  }
  if (!tail.packets.empty()) writing.Add(std::move(tail));
  writing.Finish();
  soundOrder.Drain(&soundLines);
  if (soundList) AppendOrFail(*soundList, soundLines);
  StopIfInterrupted(request.output);
  muxer.Finish();
  progress.End();
  CommitOutput(package);
  CommitOutput(videoList);
  if (soundList) CommitOutput(*soundList);
  result.frames = frames;
  for (const std::unique_ptr<CSoundFeed>& feed : tracks) {
    result.silenced = result.silenced || feed->Silenced();
    const CSoundTrack& t = feed->Track();
    result.samples.push_back(t.PacketStart());
    if (t.ChangeFrame() >= 0) {
      result.notes.push_back("audio stream " + std::to_string(t.Audio().streamId) + " as recorded: the sound changes from " +
                             RecordedFormatText(t.Format()) + " to " + RecordedFormatText(t.ChangedTo()) + " at frame " +
                             std::to_string(t.ChangeFrame()) + ", and its track ends there (--by recording gives each "
                             "format a package of its own)");
    }
  }
  result.chapters = layout.chapters.size();
  return result;
}

}  // namespace qel::dvavi
