// ClipFileSink.h - the DV file writer's byte sink on a CReplacingFile: a
// clip appears under its name only when it is complete, never over one of
// the inputs, and a failure or an interrupt leaves the old file as it was.
#ifndef DVAVI_CLIP_FILE_SINK_H
#define DVAVI_CLIP_FILE_SINK_H

#include "console/ReplacingFile.h"

#include "avi/write/AviByteSink.h"

#include <string>
#include <vector>

namespace qel::dvavi {

class CClipFileSink final : public qel::avi::writer::IAviByteSink {
 public:
  // Throws Failure as CReplacingFile does.
  CClipFileSink(const std::string& utf8Target, const std::vector<std::string>& inputs) : m_file(utf8Target, inputs) {}

  bool Append(const void* data, size_t size) override { return m_file.Append(data, size); }
  bool Overwrite(uint64_t pos, const void* data, size_t size) override { return m_file.Overwrite(pos, data, size); }
  uint64_t Size() const override { return m_file.Size(); }
  bool Complete() override { return m_file.Commit(); }
  // The writer keeps no code of its own; the words are in File().ErrorText().
  uint32_t LastError() const override { return m_file.ErrorText().empty() ? 0u : 1u; }

  const CReplacingFile& File() const { return m_file; }

 private:
  CReplacingFile m_file;
};

}  // namespace qel::dvavi

#endif  // DVAVI_CLIP_FILE_SINK_H
