/*
 * Turns numeric results of the decoding library and its codec into message text, and tells codes
 * that come with data from failures. DescribeResult takes its words from ResultWords and adds the
 * code in hex; DescribeOpenResult words two codes itself and passes the rest on to DescribeResult.
 * Nothing here keeps state, so the functions can be called in any order.
 */
#include "console/ResultText.h"

#include "QelDvAviDecode.h"
#include "QelDvEngine.h"

#include <cstdio>

namespace qel::dvavi {

// The codec's words begin with "codec: ", which keeps like causes apart: DVAVI_E_NOMEMORY gives
// "out of memory", DVENGINE_E_NOMEMORY "codec: out of memory".
std::string ResultWords(uint32_t code) {
  switch (code) {
    case DVAVI_OK: return "success";
    case DVAVI_E_NOMEMORY: return "out of memory";
    case DVAVI_E_OPEN: return "cannot open the file";
    case DVAVI_E_NOTOPEN: return "the file handle is closed";
    case DVAVI_E_HANDLE: return "cannot open the file handle again";
    case DVAVI_E_BUSY: return "scene detection is already running";
    case DVAVI_E_THREAD: return "cannot start a thread";
    case DVAVI_E_NOTARGET: return "no notification target";
    case DVAVI_E_AUDIOFORMAT: return "that channel count cannot be made from the stored audio";
    case DVAVI_W_AUDIOSILENCE: return "some audio could not be decoded and was replaced by silence";
    case DVAVI_W_ENDOFSTREAM: return "the audio ends before the range does";
    case DVAVI_W_CONCEALED: return "damaged parts were concealed";
    case DVAVI_E_FAIL: return "general failure";
    case DVAVI_E_FRAMEREAD: return "cannot read the stored frame (its chunk is damaged or gone)";
    case DVAVI_E_READ: return "cannot read the stored data";
    case DVENGINE_E_ARGUMENT: return "codec: invalid argument";
    case DVENGINE_E_NOTDV: return "codec: not a DV frame";
    case DVENGINE_E_SYSTEM: return "codec: frame of the other DV system";
    case DVENGINE_E_FORMAT: return "codec: unknown picture format or flags";
    case DVENGINE_E_SPACE: return "codec: destination too small";
    case DVENGINE_E_NOAUDIO: return "codec: no audio in the frame";
    case DVENGINE_E_AUDIODAMAGED: return "codec: damaged audio";
    case DVENGINE_E_AUDIOFORMAT: return "codec: audio coding not supported";
    case DVENGINE_E_NOMEMORY: return "codec: out of memory";
    case DVENGINE_E_DAMAGED: return "codec: damaged frame";
    case DVENGINE_W_PARTIAL: return "codec: only part of the data fitted";
    case DVENGINE_W_CONCEALED: return "codec: damaged parts were concealed";
    case DVENGINE_E_NOTIMPL: return "codec: not implemented";
    default: return "unknown result";
  }
}

std::string DescribeResult(uint32_t code) {
  // "0x", eight digits and the closing null take 11 bytes of the 16.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return ResultWords(code) + " (" + hex + ")";
}

std::string DescribeOpenResult(uint32_t code) {
  // Both hex codes are typed into the texts, so they have to be kept in step with the constants by
  // hand.
  if (code == DVAVI_E_READ) return "file is not a DV AVI (0x83000001)";
  if (code == DVAVI_E_OPEN) return "cannot open the file: no such file, or no access (0x00010002)";
  return DescribeResult(code);
}

// The library's warnings are listed by name, so a new one has to be added here; a codec warning
// passes by its upper half alone: 0x04000002 masked with 0xFFFF0000 is 0x04000000.
bool IsSuccessOrWarning(uint32_t code) {
  // The codec's warnings are 0x0400xxxx.
  return code == DVAVI_OK || code == DVAVI_W_AUDIOSILENCE || code == DVAVI_W_ENDOFSTREAM || code == DVAVI_W_CONCEALED ||
         (code & 0xFFFF0000u) == 0x04000000u;
}

}  // namespace qel::dvavi
