// GetAudio: 16-bit PCM in the channel count the host asks for, from audio
// inside the DV frames (the exact sample range, or the single-frame mode)
// or from a separate PCM stream, converted by the utility library's
// QelAudioConverter when the channel counts differ.
//
// Room: *size is the room in dst on every path. A request delivers at most
// as many whole samples as fit it: the samples gathered are cut to that
// count before they are read, decoded or converted, so no path writes
// beyond the room the host gave.
#include "decoder/AudioSources.h"
#include "decoder/CQelDvAviDecodeImpl.h"

using qel::decoder::AudioRequestPlan;
using qel::decoder::GatheredAudio;

unsigned int CQelDvAviDecodeImpl::GetAudio(__int64 start, unsigned int* count, void* dst, unsigned int* size,
                                           unsigned int channels, unsigned int stream, unsigned int sampleAccurate) {
  if (!count || !size || !m_dvFrames.IsDescribed()) return DVAVI_E_FAIL;
  const qel::dv::DvStreamFormat& dvStream = m_dvFrames.Stream();
  // Stream 1 to 3 of a type-2 file with that many PCM streams is one of the
  // further streams; any other number asks for the first, as it always has.
  const bool further = !m_audio.inFrames && stream >= 1 && stream <= m_furtherAudioCount;
  const qel::decoder::AudioSourceFormat& format = further ? m_furtherAudio[stream - 1] : m_audio;
  const AudioRequestPlan plan = qel::decoder::PlanAudioRequest(format, dvStream.dvInfo, m_dvFrames.AudioStreamCount(),
                                                               start, *count, dst != nullptr, *size, channels, stream);
  if (plan.refusal != DVAVI_OK) return plan.refusal;

  // Converted samples are gathered in the work buffer first.
  void* target = dst;
  uint32_t targetRoom = plan.room;
  if (plan.convert) {
    const uint64_t workBytes = uint64_t{plan.sourceBytes} * plan.wanted;
    if (workBytes > 0xFFFFFFF0u) return DVAVI_E_NOMEMORY;
    targetRoom = static_cast<uint32_t>(workBytes);
    if (!m_convertBuffer.Initialize(&target, targetRoom > 16u ? targetRoom : 16u, 16)) return DVAVI_E_NOMEMORY;
    const QEL_AUCONV_PARAM destination = {channels, channels == 1 ? 1u : 3u, plan.source.sampleRate,
                                          plan.source.bitsPerSample};
    if (m_converter.Init(plan.source, destination, QEL_AUCONV_DOWNMIX_AVERAGE) != 0) return DVAVI_E_AUDIOFORMAT;
  }

  *size = 0;
  // sampleAccurate is a one-byte switch in a 32-bit argument: its low byte
  // decides.
  const bool exact = static_cast<uint8_t>(sampleAccurate) == 1;
  GatheredAudio gathered;
  if (m_audio.inFrames && exact) {
    gathered = qel::decoder::GatherExactFrameAudio(m_dvFrames, start, plan.wanted, target, targetRoom,
                                                   plan.source.channels, stream);
  } else if (m_audio.inFrames) {
    gathered = qel::decoder::GatherSingleFrameAudio(m_storedFrames, m_engine, dvStream, m_audioFrameBuffer,
                                                    plan.source, start, plan.wanted, stream, target);
  } else {
    // The PCM stream of that number, or the first for any other number.
    qel::recording::RecordingPcm pcm(*m_recording, further ? stream : 0);
    gathered = qel::decoder::GatherSeparateStreamAudio(pcm, start, plan.wanted, plan.sourceBytes, target);
  }
  if (gathered.countsDelivered) *count = gathered.samples;
  if (!plan.convert) *size = gathered.bytes;
  if (qel::decoder::IsAudioFailure(gathered.result)) return gathered.result;
  if (!plan.convert || gathered.samples == 0) return gathered.result;

  // Only the samples gathered are converted; they fit the room by `wanted`.
  const uint32_t out = gathered.samples * plan.outBytes;
  uint32_t converted = gathered.samples;
  const uint32_t conversion = m_converter.Convert(target, gathered.samples, dst, out, &converted);
  if (conversion == 0) {
    *size = out;
    return gathered.result;
  }
  return conversion == 0xFFFFFFFFu ? DVAVI_E_NOMEMORY : DVAVI_E_FAIL;
}
