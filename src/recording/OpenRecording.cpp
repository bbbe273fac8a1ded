// Opening a recording of either kind.
#include "recording/OpenRecording.h"

#include <new>
#include <utility>

#include "avi/read/CDvAviReader.h"
#include "rawdv/CRawDvRecording.h"

namespace qel::recording {
namespace {

// Tries each kind in turn with open(kind&); a refused kind is destroyed,
// its handle closed, before the next one opens the file.
template <typename OpenKind>
RecordingOpen OpenFirstKind(OpenKind open, std::unique_ptr<IStoredRecording>* recording) {
  recording->reset();
  std::unique_ptr<CDvAviReader> avi(new (std::nothrow) CDvAviReader());
  // A failed allocation ends the search at once; raw DV is not tried.
  if (!avi) return RecordingOpen::NoMemory;
  if (open(*avi)) {
    *recording = std::move(avi);
    return RecordingOpen::Opened;
  }
  avi.reset();
  std::unique_ptr<rawdv::CRawDvRecording> raw(new (std::nothrow) rawdv::CRawDvRecording());
  if (!raw) return RecordingOpen::NoMemory;
  // open answers only yes or no, so a failure inside the last kind, whatever its cause, becomes
  // Refused.
  if (!open(*raw)) return RecordingOpen::Refused;
  *recording = std::move(raw);
  return RecordingOpen::Opened;
}

}  // namespace

RecordingOpen OpenRecording(const wchar_t* path, std::unique_ptr<IStoredRecording>* recording) {
  // The generic lambda is compiled once for each kind, so both classes need an Open(path) whose
  // result tests as a bool.
  return OpenFirstKind([path](auto& kind) { return kind.Open(path); }, recording);
}

RecordingOpen OpenRecordingInMemory(const uint8_t* data, uint64_t size, std::unique_ptr<IStoredRecording>* recording) {
  return OpenFirstKind([data, size](auto& kind) { return kind.OpenMemory(data, size); }, recording);
}

RecordingOpen OpenRecordingAgain(const wchar_t* path, IStoredRecording& opened,
                                 std::unique_ptr<IStoredRecording>* recording) {
  // Takes the full search again, so a file replaced in the meantime may come back as the other
  // kind.
  if (opened.Kind() != RecordingKind::RawDv) return OpenRecording(path, recording);
  // `opened` must not be the object *recording owns: this reset would destroy it before
  // OpenFramedAs uses it.
  recording->reset();
  std::unique_ptr<rawdv::CRawDvRecording> raw(new (std::nothrow) rawdv::CRawDvRecording());
  if (!raw) return RecordingOpen::NoMemory;
  // The Kind test above is what makes this downcast valid; static_cast checks nothing at run time.
  if (!raw->OpenFramedAs(path, static_cast<rawdv::CRawDvRecording&>(opened))) return RecordingOpen::Refused;
  *recording = std::move(raw);
  return RecordingOpen::Opened;
}

RecordingOpen OpenRecordingOnSource(IByteSource& source, std::unique_ptr<IStoredRecording>* recording) {
  return OpenFirstKind([&source](auto& kind) { return kind.OpenSource(source); }, recording);
}

}  // namespace qel::recording
