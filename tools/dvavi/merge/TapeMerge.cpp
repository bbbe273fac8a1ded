/*
 * Merges several transfers of one tape into a single file. MergeTransfers checks its arguments and
 * opens the inputs, then loops: the aligner yields the copies of one tape frame, MergeCopies
 * chooses blocks among them, and the result is queued for the writing thread, which feeds
 * CMergeOutput. The map line and the tallies are made on the calling thread meanwhile. A copy's
 * index within a frame is not its transfer's index; the frame's input field leads from the first
 * to the second.
 */
#include "merge/TapeMerge.h"

#include "console/Console.h"
#include "console/Failure.h"
#include "library/FrameFacts.h"
#include "merge/BlockChoice.h"
#include "merge/FrameAlignment.h"
#include "merge/MergeInput.h"
#include "merge/MergeWriter.h"
#include "writing/ClipFileSink.h"
#include "writing/ClipWriter.h"
#include "writing/OutputFile.h"

#include "avi/write/CDvAviWriter.h"

#include <algorithm>
#include <memory>

namespace qel::dvavi {
namespace {

using qel::avi::writer::CDvAviWriter;
using qel::avi::writer::DvAviWriterSettings;
using qel::avi::writer::DvFileForm;
using qel::avi::writer::WriterResult;

// Stride of MergedFrame::source: block b of sequence s sits at s * 150 + b, so sequence 2 covers
// entries 300 to 449.
constexpr uint32_t kBlocksPerSequence = 150;

// A format given by name wins; the output's ending is looked at only without one.
ClipForm MergeFormOf(const MergeOptions& o) {
  if (!o.format.empty()) return ParseClipForm(o.format);
  const std::string& name = o.output;
  // The length test must come first: for a shorter name size() - 3 would wrap round and compare
  // would throw.
  const bool dv = name.size() >= 3 && (name.compare(name.size() - 3, 3, ".dv") == 0 ||
                                       name.compare(name.size() - 3, 3, ".DV") == 0);
  return dv ? ClipForm::Dv : ClipForm::Avi1;
}

const char* FormName(ClipForm form) {
  return form == ClipForm::Avi1 ? "avi1" : form == ClipForm::Avi2 ? "avi2" : "dv";
}

// The CSV map: a line per merged frame.
class CMergeMap {
 public:
  CMergeMap(const std::string& path, const std::vector<std::string>& inputs, uint32_t sequences)
      : m_sequences(sequences) {
    // Without a path m_file stays null, and Add and Commit do nothing.
    if (path.empty()) return;
    m_file = std::make_unique<CReplacingFile>(path, inputs);
    std::string header = "frame,timecode,recorded,copies";
    for (uint32_t s = 0; s < sequences; ++s) header += ",seq" + std::to_string(s);
    Put(header + ",blocksReplaced,blocksStillDamaged\n");
  }
  bool Active() const { return m_file != nullptr; }

  // inputOf: the transfer (0-based) of each copy.
  void Add(int64_t frame, const DV_FRAME_FACTS& facts, bool dv, const std::vector<size_t>& inputOf,
           const MergedFrame& m) {
    if (!m_file) return;
    // TimecodeText takes a FrameRecord, so one is put together from the facts of the best copy.
    FrameRecord r;
    r.read = true;
    r.result = dv ? DVENGINE_OK : DVENGINE_E_NOTDV;
    r.facts = facts;
    std::string line = std::to_string(frame) + "," + TimecodeText(r) + "," + RecordingTimeText(facts) + ",";
    line += Numbers(inputOf, [](size_t) { return true; });
    for (uint32_t s = 0; s < m_sequences; ++s) {
      // Indexed by copy, as source is; Numbers turns copies into transfers. With inputOf {0, 2}
      // and blocks from both copies the column reads 1+3.
      std::vector<bool> gave(inputOf.size(), false);
      for (uint32_t b = 0; b < kBlocksPerSequence; ++b) {
        const size_t i = size_t{s} * kBlocksPerSequence + b;
        // Blocks past the end of source count for no copy, so a short source gives empty columns.
        if (i < m.source.size()) gave[m.source[i]] = true;
      }
      line += "," + Numbers(inputOf, [&](size_t c) { return gave[c]; });
    }
    line += "," + std::to_string(m.blocksReplaced) + "," + std::to_string(m.blocksDamaged) + "\n";
    Put(line);
  }
  void Commit() {
    if (m_file) CommitOutput(*m_file);
  }

 private:
  // The transfers' numbers (1-based) of the copies that pass, joined by '+'.
  template <class Pass>
  static std::string Numbers(const std::vector<size_t>& inputOf, Pass pass) {
    std::string s;
    for (size_t c = 0; c < inputOf.size(); ++c)
      if (pass(c)) s += (s.empty() ? "" : "+") + std::to_string(inputOf[c] + 1);
    return s;
  }
  void Put(const std::string& text) {
    if (!m_file->Append(text.data(), text.size())) ThrowWriteFailure(*m_file);
  }

  uint32_t m_sequences;
  std::unique_ptr<CReplacingFile> m_file;
};

// The output file: begun at the first frame, whose sound gives a type-2
// file's PCM stream its rate.
class CMergeOutput {
 public:
  CMergeOutput(const MergeOptions& o, ClipForm form, bool is625_50, uint64_t expectedFrames, IQelDvEngine* codec)
      : m_output(o.output), m_form(form), m_codec(codec), m_sink(o.output, o.files) {
    m_settings.form = form == ClipForm::Avi1 ? DvFileForm::AviType1
                      : form == ClipForm::Avi2 ? DvFileForm::AviType2
                                               : DvFileForm::RawDv;
    m_settings.is625_50 = is625_50;
    m_settings.expectedFrames = expectedFrames;
  }

  void Add(const std::vector<uint8_t>& frame) {
    if (!m_writer) Begin(frame);
    Check(m_writer->AddFrame(frame.data(), static_cast<uint32_t>(frame.size())));
    // The rate is set only for a type-2 file whose first frame has sound; without it the frame is
    // video alone.
    if (m_rate == 0) return;
    // The frame's own samples, decoded (error-coded ones concealed); a frame
    // without sound of this format gives its even share of silence.
    uint32_t count = static_cast<uint32_t>(m_pcm.size() / 2);
    // count goes in as the room per channel (half of m_pcm, which holds both channels) and is used
    // below as the samples per channel to write.
    const uint32_t result = m_codec->DecodeAudio(frame.data(), m_pcm.data(), &count, m_settings.is625_50 ? 1 : 0, 0,
                                                 2, m_rate);
    if (result != DVENGINE_OK && result != DVENGINE_W_CONCEALED) {
      count = m_silence;
      std::fill(m_pcm.begin(), m_pcm.begin() + 2 * count, int16_t{0});
    }
    // DV samples as 16-bit little-endian.
    m_bytes.resize(4 * size_t{count});
    // Two channels of two bytes each: 1600 samples per channel make 6400 bytes. Shifting and
    // masking fix the order whatever the host's is: -2 (0xFFFE) becomes FE FF.
    for (size_t i = 0; i < 2 * size_t{count}; ++i) {
      m_bytes[2 * i] = static_cast<uint8_t>(m_pcm[i] & 0xFF);
      m_bytes[2 * i + 1] = static_cast<uint8_t>((m_pcm[i] >> 8) & 0xFF);
    }
    Check(m_writer->AddAudio(0, m_bytes.data(), m_bytes.size()));
  }

  void Finish() {
    // Begin runs only from Add, so no writer means that no frame came.
    if (!m_writer) throw Failure("no frame of the transfers could be read; nothing was written");
    StopIfInterrupted(m_output);
    Check(m_writer->Finish());
  }

 private:
  // The sound stream must be in the settings before the writer is built from them, so the first
  // frame is examined first.
  void Begin(const std::vector<uint8_t>& first) {
    if (m_form == ClipForm::Avi2) {
      // The codec is given a buffer of the 625-line size whatever the system; a smaller 525/60
      // frame is followed by zeros.
      std::vector<uint8_t> room(DVENGINE_FRAME_SIZE_625, 0);
      std::copy(first.begin(), first.end(), room.begin());
      DV_FRAME_INFO info{};
      // Only the first sound stream is taken, and the first frame decides for the whole file.
      if (m_codec->GetFrameInfo(room.data(), &info) == DVENGINE_OK && info.audioStreamCount > 0) {
        m_rate = info.audio[0].sampleRate;
        m_silence = info.audio[0].samplesPerFrame;
        m_settings.audio.push_back({2, m_rate});
        m_pcm.resize(2 * 1944);
      }
    }
    m_writer = std::make_unique<CDvAviWriter>(m_settings, m_sink);
    Check(m_writer->Begin());
  }
  void Check(WriterResult result) {
    if (result == WriterResult::Ok) return;
    // A failed write is reported through the file itself, other results by the writer's own text.
    if (result == WriterResult::WriteFailed) ThrowWriteFailure(m_sink.File());
    throw Failure(m_output + ": cannot write the file: " + qel::avi::writer::WriterResultText(result));
  }

  std::string m_output;
  ClipForm m_form;
  IQelDvEngine* m_codec;
  CClipFileSink m_sink;
  DvAviWriterSettings m_settings;
  // Null until the first frame. Declared after m_sink, which it writes through, so that it is
  // destroyed before it.
  std::unique_ptr<CDvAviWriter> m_writer;
  // A rate of 0 means no sound is written; m_silence is the samples per channel that stand in for
  // a frame whose sound does not decode.
  uint32_t m_rate = 0, m_silence = 0;
  std::vector<int16_t> m_pcm;
  std::vector<uint8_t> m_bytes;
};

}  // namespace

MergeSummary MergeTransfers(const MergeOptions& o) {
  if (o.files.size() < 2) throw Failure("merge takes two or more transfers of one tape", EXIT_USAGE);
  // The tally below compares copy indexes as uint8_t: 255 transfers give 0 to 254, which fits.
  if (o.files.size() > 255) throw Failure("merge takes at most 255 transfers", EXIT_USAGE);
  if (IsStandardOutput(o.output)) throw Failure("merge writes a file, not the standard output: give a name", EXIT_USAGE);
  RefuseAsOutput(o.output, o.files);
  if (!o.mapFile.empty()) {
    RefuseAsOutput(o.mapFile, o.files);
    if (o.mapFile == o.output || IsSameFile(o.mapFile, o.output))
      throw Failure(o.mapFile + ": the map and the merged file need names of their own", EXIT_USAGE);
  }
  const ClipForm form = MergeFormOf(o);
  CatchInterrupts();

  OwnedCodec codec(CreateQelDvEngine());
  if (!codec) throw Failure("cannot create the DV codec");
  std::vector<std::unique_ptr<CMergeInput>> inputs;
  // Plain pointers to what inputs owns. Each CMergeInput is on the heap, so they stay good as
  // inputs grows.
  std::vector<CMergeInput*> order;
  int64_t longest = 0;
  for (size_t i = 0; i < o.files.size(); ++i) {
    inputs.push_back(std::make_unique<CMergeInput>(i, o.files[i]));
    order.push_back(inputs.back().get());
    longest = std::max(longest, inputs.back()->File().FrameCount());
    if (inputs.back()->File().Is625_50() != inputs[0]->File().Is625_50()) {
      throw Failure(inputs.back()->File().Prefix() + "it is " + (inputs.back()->File().Is625_50() ? "625/50" : "525/60") +
                    " and " + inputs[0]->File().Path() + " is not: transfers of one tape are of one system");
    }
  }
  const bool is625_50 = inputs[0]->File().Is625_50();

  MergeSummary summary;
  summary.output = o.output;
  summary.format = FormName(form);
  for (const auto& in : inputs) summary.inputs.push_back({in->File().Path()});

  CMergeOutput output(o, form, is625_50, static_cast<uint64_t>(longest), codec.get());
  // A DV frame has 12 sequences in 625/50 and 10 in 525/60: 1800 or 1500 blocks at 150 each.
  CMergeMap map(o.mapFile, o.files, is625_50 ? 12 : 10);
  CFrameAligner aligner(order, codec.get(), is625_50);
  // Over the longest transfer's frames: the merged tape is about as long.
  CProgressBar bar(ShowProgress(o.progress), "merging", longest);

  // Declared after the output: stopped before it goes.
  CMergeWriter writer([&output](const std::vector<uint8_t>& frame) { output.Add(frame); });
  std::vector<FramePtr> copies;
  std::vector<size_t> inputOf;
  MergedFrame merged;
  while (aligner.Next(&copies)) {
    if (InterruptRequested()) {
      bar.End();
      StopIfInterrupted(o.output);
    }
    MergeCopies(copies, codec.get(), &merged);
    // The holder is copied, not moved, as copies is still read below. After a mixed frame
    // merged.mixed holds some earlier buffer, so from here on only the source list and the counts
    // of merged may be used, not its picture.
    writer.Add(copies[merged.best], merged.frame == &merged.mixed ? &merged.mixed : nullptr);
    inputOf.clear();
    for (const FramePtr& f : copies) inputOf.push_back(f->input);
    const InputFrame& best = *copies[merged.best];
    // framesOut is raised only afterwards, so the map numbers frames from 0.
    map.Add(summary.framesOut, best.facts, best.dv, inputOf, merged);

    ++summary.framesOut;
    summary.blocksReplaced += merged.blocksReplaced;
    summary.blocksStillDamaged += merged.blocksDamaged;
    // Adds 0 or 1: a frame with 7 damaged blocks adds 7 to the blocks and 1 to the frames.
    summary.framesStillDamaged += merged.blocksDamaged > 0;
    summary.framesTakenWhole += merged.tookBestWhole;
    for (size_t c = 0; c < copies.size(); ++c) {
      MergeInputTally& t = summary.inputs[copies[c]->input];
      ++t.framesHeld;
      // source names copies by their place in this frame. With copies from transfers 0 and 2,
      // entries of 1 are credited to inputs[2].
      const int64_t given = std::count(merged.source.begin(), merged.source.end(), static_cast<uint8_t>(c));
      t.blocksGiven += given;
      t.framesUsed += given > 0;
    }
    // The merge can run longer than the longest transfer; the bar is held at its end then.
    bar.Update(std::min(summary.framesOut, longest));
  }
  // Must precede output.Finish: it waits for the queued frames and throws again what the writing
  // threw, and until it returns the other thread may still be adding to output. The map is
  // committed last, so a failure in either leaves it uncommitted.
  writer.Finish();
  output.Finish();
  map.Commit();
  bar.End();
  // This count and the framesRead below are taken once the aligner has run to its end.
  summary.repeatsLeftOut = aligner.Repeats();
  for (size_t i = 0; i < inputs.size(); ++i) summary.inputs[i].framesRead = inputs[i]->FramesRead();
  return summary;
}

// ordered_json keeps the order of insertion, so the keys are printed as they are listed here.
nlohmann::ordered_json MergeSummaryJson(const MergeSummary& s) {
  nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
  for (const MergeInputTally& t : s.inputs) {
    inputs.push_back({{"file", t.file},
                      {"framesRead", t.framesRead},
                      {"framesHeld", t.framesHeld},
                      {"framesUsed", t.framesUsed},
                      {"blocksGiven", t.blocksGiven}});
  }
  return {{"output", s.output},
          {"format", s.format},
          {"framesOut", s.framesOut},
          {"blocksReplaced", s.blocksReplaced},
          {"blocksStillDamaged", s.blocksStillDamaged},
          {"framesStillDamaged", s.framesStillDamaged},
          {"framesTakenWhole", s.framesTakenWhole},
          {"repeatsLeftOut", s.repeatsLeftOut},
          {"inputs", inputs}};
}

}  // namespace qel::dvavi
