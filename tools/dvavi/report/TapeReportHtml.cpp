// The HTML form of the tape report: one file, readable offline and safe to
// mail around: inline CSS, thumbnails as small JPEG data URIs, the timeline
// as inline SVG whose marks link to the tables' rows, and no script. The
// tables come first, the grid of the recordings' pictures last; every row
// that names a frame gives its time code and recording date, the terms it is
// found by on the tape.
#include "report/TapeReport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qel::dvavi {
namespace {

constexpr int kTimelineWidth = TapeReport::kTimelineColumns;
constexpr size_t kTableRows = 500;  // rows shown of each long table
// A longer scene list is folded, so that the recordings' pictures after it
// stay near; the timeline's scene ticks then lead nowhere.
constexpr size_t kOpenSceneRows = 30;

// Colours of the timeline (the browser test looks for them).
constexpr const char* kRecordingColours[2] = {"#2e7d32", "#81c784"};
constexpr const char* kSceneColour = "#1565c0";
constexpr const char* kDamageColour = "#d32f2f";
constexpr const char* kAudioColour = "#ef6c00";
constexpr const char* kBlankColour = "#9e9e9e";
constexpr const char* kTimecodeColour = "#6a1b9a";

constexpr const char* kStyle = R"(
body { font: 14px/1.45 system-ui, sans-serif; margin: 24px auto; max-width: 1100px; color: #222; background: #fafafa; }
h1 { font-size: 22px; margin: 0 0 4px; } h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #ddd; }
.sub { color: #666; margin-bottom: 16px; }
.facts { display: grid; grid-template-columns: repeat(5, 1fr); gap: 8px; }
.fact { background: #fff; border: 1px solid #e0e0e0; border-radius: 6px; padding: 8px 10px; }
.fact b { display: block; font-size: 20px; } .fact span { color: #666; font-size: 12px; }
.bad b { color: #c62828; }
svg.timeline { width: 100%; height: auto; background: #fff; border: 1px solid #e0e0e0; border-radius: 6px; }
.legend span { display: inline-block; margin-right: 16px; font-size: 12px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -2px; }
.thumbs { display: flex; flex-wrap: wrap; gap: 12px; }
figure { margin: 0; width: 240px; background: #fff; border: 1px solid #e0e0e0; border-radius: 6px; overflow: hidden; }
figure img { display: block; width: 240px; } figure .none { height: 180px; background: #eee; color: #999;
  display: flex; align-items: center; justify-content: center; }
td.pic { padding: 2px; width: 160px; } td.pic img { display: block; width: 160px; }
tr:target, figure:target { outline: 2px solid #1565c0; background: #e3f2fd; }
svg a:hover rect { opacity: 0.7; }
figcaption { padding: 6px 8px; font-size: 12px; }
table { border-collapse: collapse; width: 100%; background: #fff; font-size: 13px; }
th, td { border: 1px solid #e0e0e0; padding: 3px 6px; text-align: left; } th { background: #f0f0f0; }
td { white-space: nowrap; } td.words { white-space: normal; }
summary { cursor: pointer; color: #1565c0; margin: 6px 0; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
a { color: #1565c0; }
.more { color: #666; font-size: 12px; }
)";

std::string Num(int64_t v) { return std::to_string(v); }

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, share > 0 && share < 0.001 ? "%.3f%%" : "%.1f%%", share * 100.0);
  return text;
}

std::string Fact(const std::string& value, const std::string& label, bool bad = false) {
  return std::string("<div class=\"fact") + (bad ? " bad" : "") + "\"><b>" + HtmlEscape(value) + "</b><span>" +
         HtmlEscape(label) + "</span></div>";
}

std::string Cell(const std::string& text, bool number = false) {
  return std::string(number ? "<td class=\"n\">" : "<td>") + HtmlEscape(text) + "</td>";
}

// A cell of words that may wrap (the other cells hold figures and codes,
// which must not).
std::string WordsCell(const std::string& text) { return "<td class=\"words\">" + HtmlEscape(text) + "</td>"; }

// A cell whose text links to a place on the page.
std::string LinkCell(const std::string& text, const std::string& anchor, bool number = false) {
  return std::string(number ? "<td class=\"n\">" : "<td>") + "<a href=\"#" + anchor + "\">" + HtmlEscape(text) +
         "</a></td>";
}

// The time code and recording date cells of a frame's place.
std::string PlaceCells(const TapePlace& place) { return Cell(place.timecode) + Cell(place.recorded); }

// The id of a row that the timeline's marks lead to.
std::string RowId(const char* kind, size_t index) { return std::string(kind) + "-" + std::to_string(index + 1); }

std::string Head(std::initializer_list<const char*> names) {
  std::string row = "<tr>";
  for (const char* n : names) row += std::string("<th>") + n + "</th>";
  return row + "</tr>";
}

std::string More(size_t shown, int64_t total) {
  if (total <= static_cast<int64_t>(shown)) return "";
  return "<p class=\"more\">" + Num(static_cast<int64_t>(shown)) + " of " + Num(total) + " shown.</p>";
}

// x of a frame on the timeline.
double X(const TapeReport& r, int64_t frame) {
  return r.frameCount > 0 ? double(frame) * kTimelineWidth / double(r.frameCount) : 0.0;
}

// x of the first frame of a column: where a frame begins in a short file.
double ColumnX(const TapeReport& r, int column) {
  if (r.frameCount <= 0 || r.frameCount >= kTimelineWidth) return column;
  const int64_t frame = (int64_t{column} * r.frameCount + kTimelineWidth - 1) / kTimelineWidth;
  return X(r, frame);
}

// A mark of the timeline, as a link to the table row it stands for when that
// row is shown (rows past kTableRows are not).
std::string Linked(const std::string& mark, const char* kind, size_t index) {
  if (index >= kTableRows) return mark;
  return "<a href=\"#" + RowId(kind, index) + "\">" + mark + "</a>";
}

// For each timeline column, the first listed range that falls into it (-1:
// none), so that a column's mark leads to its row.
std::vector<int> ColumnRanges(const TapeReport& r, const std::vector<FrameRange>& ranges) {
  std::vector<int> link(kTimelineWidth, -1);
  for (size_t k = 0; k < ranges.size() && k < kTableRows; ++k) {
    for (int c = r.Column(ranges[k].first); c <= r.Column(ranges[k].last); ++c) {
      if (link[c] < 0) link[c] = static_cast<int>(k);
    }
  }
  return link;
}

// The colours of the sound formats in the timeline, the first four; later
// ones share the last.
constexpr const char* kSoundColours[] = {"#00838f", "#8d6e63", "#9e9d24", "#ad1457"};
const char* SoundColour(size_t format) { return kSoundColours[std::min<size_t>(format, 3)]; }

// A recording's sound in words; a file that keeps its sound apart from the
// frames says so where the frames hold none (else "no sound" would be read
// as a silent recording).
std::string SoundText(const TapeReport& r, const Recording& rec) {
  if (!rec.sound.HasSound() && !r.separateSound.empty()) return "in a separate stream: " + r.separateSound;
  return RecordingSoundText(rec.sound, r.framesPerSecond);
}

// "48000 Hz 16-bit 2 ch": a sound's format, without its clock.
std::string SoundFormatText(const RecordingSound& sound) {
  return Num(sound.sampleRate) + " Hz " + Num(sound.bitsPerSample) + "-bit " + Num(sound.channels) + " ch";
}

std::string LegendEntry(const char* colour, const char* words) {
  return std::string("<span><i style=\"background:") + colour + "\"></i>" + words + "</span>";
}

// A stretch of frames first..last in the recordings' band, at least
// minWidth wide, titled "WHAT: frames FIRST-LAST".
std::string BandRect(const TapeReport& r, const char* cls, int64_t first, int64_t last, double minWidth,
                     const char* colour, const std::string& what) {
  char text[128];
  const double x0 = X(r, first), x1 = X(r, last + 1);
  std::snprintf(text, sizeof text, "x=\"%.2f\" y=\"14\" width=\"%.2f\" height=\"34\"", x0,
                std::max(minWidth, x1 - x0));
  return std::string("<rect class=\"") + cls + "\" " + text + " fill=\"" + colour + "\"><title>" + what + ": frames " +
         Num(first) + "-" + Num(last) + "</title></rect>";
}

// Rows of the timeline (y in its own units): recordings and blank tape in
// one band, each recording's sound format, time code breaks and jumps,
// scene starts, damage and audio errors, the time axis.
std::string Timeline(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string svg = "<svg class=\"timeline\" viewBox=\"0 0 " + Num(kTimelineWidth + 20) +
                    " 206\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"timeline\">"
                    "<g transform=\"translate(10,8)\" font-size=\"11\" fill=\"#444\">";
  char text[512];
  // Recordings: alternating bands, numbered where there is room.
  const auto& recordings = story.Recordings();
  for (size_t i = 0; i < recordings.size(); ++i) {
    const double x0 = X(r, recordings[i].firstFrame), x1 = X(r, recordings[i].lastFrame + 1);
    std::string mark = BandRect(r, "recording", recordings[i].firstFrame, recordings[i].lastFrame, 0.5,
                                kRecordingColours[i % 2], "recording " + Num(static_cast<int64_t>(i + 1)));
    if (x1 - x0 >= 18) {
      std::snprintf(text, sizeof text, "<text x=\"%.2f\" y=\"35\" fill=\"#fff\">%zu</text>", x0 + 4, i + 1);
      mark += text;
    }
    svg += Linked(mark, "rec", i);
  }
  // Blank tape between them, in the same band, at least two units wide: a
  // short run on a long tape is still seen.
  const auto& blanks = story.BlankRanges();
  for (size_t k = 0; k < blanks.size(); ++k) {
    svg += Linked(BandRect(r, "blank", blanks[k].first, blanks[k].last, 2.0, kBlankColour, "blank tape"), "blank", k);
  }
  svg += "<text x=\"0\" y=\"10\">recordings</text>";
  // Each recording's sound, a colour a format (in the order they come).
  svg += "<text x=\"0\" y=\"60\">sound</text>";
  std::vector<std::string> formats;
  for (size_t i = 0; i < recordings.size(); ++i) {
    const RecordingSound& sound = recordings[i].sound;
    if (!sound.HasSound()) continue;
    const std::string format = SoundFormatText(sound);
    size_t k = std::find(formats.begin(), formats.end(), format) - formats.begin();
    if (k == formats.size()) formats.push_back(format);
    const double x0 = X(r, recordings[i].firstFrame), x1 = X(r, recordings[i].lastFrame + 1);
    std::snprintf(text, sizeof text,
                  "<rect class=\"sound\" x=\"%.2f\" y=\"64\" width=\"%.2f\" height=\"10\" fill=\"%s\"><title>"
                  "recording %zu: %s</title></rect>",
                  x0, std::max(0.5, x1 - x0), SoundColour(k), i + 1,
                  HtmlEscape(RecordingSoundText(sound, r.framesPerSecond)).c_str());
    svg += Linked(text, "rec", i);
  }
  // Time code breaks and jumps.
  svg += "<text x=\"0\" y=\"88\">time code</text>";
  const auto& events = story.TimecodeEvents();
  for (size_t k = 0; k < events.size(); ++k) {
    std::snprintf(text, sizeof text,
                  "<rect class=\"timecode\" x=\"%.2f\" y=\"92\" width=\"3\" height=\"14\" fill=\"%s\"><title>"
                  "time code %s: %s to %s</title></rect>",
                  X(r, events[k].frame), kTimecodeColour, events[k].step == TimecodeStep::kBreak ? "break" : "jump",
                  HtmlEscape(events[k].from).c_str(), HtmlEscape(events[k].to).c_str());
    svg += Linked(text, "tc", k);
  }
  // Scene starts.
  svg += "<text x=\"0\" y=\"120\">scenes</text>";
  for (size_t k = 0; k < r.scenes.size(); ++k) {
    std::snprintf(text, sizeof text,
                  "<rect class=\"scene\" x=\"%.2f\" y=\"124\" width=\"2\" height=\"14\" fill=\"%s\"/>",
                  X(r, r.scenes[k].frame), kSceneColour);
    svg += r.scenes.size() <= kOpenSceneRows ? Linked(text, "scene", k) : std::string(text);
  }
  // Damage, one column per thousandth of the file (as wide as a frame in a
  // short file); taller for worse. Audio errors below it.
  svg += "<text x=\"0\" y=\"152\">damage</text>";
  const double columnWidth = std::max(1.6, r.frameCount > 0 ? double(kTimelineWidth) / r.frameCount : 1.6);
  const std::vector<int> damageRows = ColumnRanges(r, story.DamageRanges());
  for (int c = 0; c < kTimelineWidth; ++c) {
    const double share = r.damageColumns[c];
    if (share <= 0) continue;
    const double h = 4 + 14 * std::min(1.0, share);
    std::snprintf(text, sizeof text,
                  "<rect class=\"damage\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>",
                  ColumnX(r, c), 174 - h, columnWidth, h, kDamageColour);
    svg += damageRows[c] >= 0 ? Linked(text, "damage", static_cast<size_t>(damageRows[c])) : std::string(text);
  }
  const std::vector<int> audioRows = ColumnRanges(r, story.AudioErrorRanges());
  for (int c = 0; c < kTimelineWidth; ++c) {
    if (!r.audioColumns[c]) continue;
    std::snprintf(text, sizeof text,
                  "<rect class=\"audio\" x=\"%.2f\" y=\"176\" width=\"%.2f\" height=\"6\" fill=\"%s\"/>", ColumnX(r, c),
                  columnWidth, kAudioColour);
    svg += audioRows[c] >= 0 ? Linked(text, "audio", static_cast<size_t>(audioRows[c])) : std::string(text);
  }
  // Time axis: start, quarters, end.
  svg += "<line x1=\"0\" y1=\"186\" x2=\"" + Num(kTimelineWidth) + "\" y2=\"186\" stroke=\"#999\"/>";
  for (int q = 0; q <= 4; ++q) {
    const int64_t frame = r.frameCount * q / 4;
    std::snprintf(text, sizeof text, "<text x=\"%d\" y=\"198\" text-anchor=\"%s\">%s</text>", kTimelineWidth * q / 4,
                  q == 0 ? "start" : q == 4 ? "end" : "middle", FormatTime(r.Seconds(frame)).c_str());
    svg += text;
  }
  svg += "</g></svg>";
  std::string soundLegend;
  for (size_t k = 0; k < formats.size(); ++k) soundLegend += LegendEntry(SoundColour(k), ("sound " + formats[k]).c_str());
  svg += "<p class=\"legend\">" + LegendEntry(kRecordingColours[0], "recordings") +
         LegendEntry(kBlankColour, "blank tape") + soundLegend +
         LegendEntry(kTimecodeColour, "time code breaks and jumps") +
         LegendEntry(kSceneColour, "scene starts") + LegendEntry(kDamageColour, "damaged video (taller: worse)") +
         LegendEntry(kAudioColour, "audio errors") + "</p>";
  return svg;
}

std::string JpegImage(const std::vector<uint8_t>& jpeg, const std::string& cls, const std::string& alt) {
  return "<img class=\"" + cls + "\" alt=\"" + HtmlEscape(alt) + "\" src=\"data:image/jpeg;base64," + Base64(jpeg) +
         "\">";
}

std::string Thumbnails(const TapeReport& r) {
  const auto& recordings = r.story->Recordings();
  std::string html = "<div class=\"thumbs\">";
  for (size_t i = 0; i < r.thumbnails.size() && i < recordings.size(); ++i) {
    const Recording& rec = recordings[i];
    const std::string number = Num(static_cast<int64_t>(i + 1));
    html += "<figure id=\"" + RowId("pic", i) + "\">";
    if (r.thumbnails[i].empty()) {
      html += "<div class=\"none\">no picture</div>";
    } else {
      html += JpegImage(r.thumbnails[i], "thumb", "recording " + number);
    }
    std::string caption = "<b>" + (i < kTableRows ? "<a href=\"#" + RowId("rec", i) + "\">" + number + "</a>" : number) +
                          "</b> frames " + Num(rec.firstFrame) + "-" + Num(rec.lastFrame) + " (" +
                          FormatTime(rec.Frames() / std::max(1e-9, r.framesPerSecond)) + ")";
    if (rec.firstDated.frame >= 0) caption += "<br>" + HtmlEscape(RecordingTimeText(rec.firstDated));
    if (rec.firstTimecoded.frame >= 0) {
      caption += "<br>TC " + HtmlEscape(TimecodeText(rec.firstTimecoded)) + " - " +
                 HtmlEscape(TimecodeText(rec.lastTimecoded));
    }
    caption += "<br>" + HtmlEscape(SoundText(r, rec));
    html += "<figcaption>" + caption + "</figcaption></figure>";
  }
  html += "</div>";
  if (recordings.size() > r.thumbnails.size()) html += More(r.thumbnails.size(), r.story->RecordingCount());
  return html;
}

std::string RecordingsTable(const TapeReport& r) {
  const auto& recordings = r.story->Recordings();
  std::string html = "<table>" + std::string(Head({"#", "first frame", "last frame", "start", "duration", "time code",
                                                   "recorded", "aspect", "sound", "damaged frames", "begins by"}));
  for (size_t i = 0; i < recordings.size() && i < kTableRows; ++i) {
    const Recording& rec = recordings[i];
    const std::string tc = rec.firstTimecoded.frame >= 0
                               ? TimecodeText(rec.firstTimecoded) + " - " + TimecodeText(rec.lastTimecoded)
                               : "";
    const std::string number = Num(static_cast<int64_t>(i + 1));
    html += "<tr id=\"" + RowId("rec", i) + "\">" +
            (i < r.thumbnails.size() ? LinkCell(number, RowId("pic", i), true) : Cell(number, true)) +
            Cell(Num(rec.firstFrame), true) + Cell(Num(rec.lastFrame), true) + Cell(FormatTime(r.Seconds(rec.firstFrame))) +
            Cell(FormatTime(rec.Frames() / std::max(1e-9, r.framesPerSecond))) + Cell(tc) +
            Cell(rec.firstDated.frame >= 0 ? RecordingTimeText(rec.firstDated) : "") +
            Cell((rec.first.facts.present & DVFACTS_VIDEO_CONTROL) ? FactsAspectName(rec.first.facts.aspect) : "") +
            WordsCell(SoundText(r, rec)) + Cell(Num(rec.damagedFrames), true) +
            WordsCell(StartReasonText(rec.startReasons)) + "</tr>";
  }
  html += "</table>" + More(std::min(recordings.size(), kTableRows), r.story->RecordingCount());
  if (!r.thumbnails.empty()) html += "<p class=\"more\">Their pictures are at the end of the page.</p>";
  return html;
}

std::string EventsTables(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string html = "<h2>Time code breaks and jumps</h2>";
  if (story.TimecodedFrames() == 0) {
    html += "<p>No frame carries a time code.</p>";
  } else if (story.TimecodeEvents().empty()) {
    html += "<p>The time code runs on without a break.</p>";
  } else {
    html += "<table>" + std::string(Head({"frame", "time", "kind", "from", "to", "recorded"}));
    const auto& events = story.TimecodeEvents();
    for (size_t k = 0; k < events.size() && k < kTableRows; ++k) {
      const TimecodeEvent& e = events[k];
      html += "<tr id=\"" + RowId("tc", k) + "\">" + Cell(Num(e.frame), true) + Cell(FormatTime(r.Seconds(e.frame))) +
              Cell(e.step == TimecodeStep::kBreak ? "break" : "jump") + Cell(e.from) + Cell(e.to) +
              Cell(e.place.recorded) + "</tr>";
    }
    html += "</table>" + More(std::min(events.size(), kTableRows), story.TimecodeBreaks() + story.TimecodeJumps());
  }
  html += "<h2>Aspect changes</h2>";
  if (story.AspectChanges().empty()) {
    html += "<p>No change of display aspect.</p>";
  } else {
    html += "<table>" + std::string(Head({"frame", "time", "time code", "recorded", "from", "to"}));
    const auto& changes = story.AspectChanges();
    for (size_t k = 0; k < changes.size() && k < kTableRows; ++k) {
      const AspectChange& a = changes[k];
      html += "<tr>" + Cell(Num(a.frame), true) + Cell(FormatTime(r.Seconds(a.frame))) + PlaceCells(a.place) +
              Cell(FactsAspectName(a.from)) + Cell(FactsAspectName(a.to)) + "</tr>";
    }
    html += "</table>" + More(std::min(changes.size(), kTableRows), story.AspectChangeCount());
  }
  return html;
}

// A table of frame runs, each row with the id kind-N; `value` gives the
// last column of each.
template <typename Value>
std::string RangeTable(const TapeReport& r, const std::vector<FrameRange>& ranges, int64_t total, const char* kind,
                       const char* valueName, Value value) {
  std::string html = "<table><tr><th>first frame</th><th>last frame</th><th>frames</th><th>start</th><th>time "
                     "code</th><th>recorded</th><th>" + std::string(valueName) + "</th></tr>";
  for (size_t k = 0; k < ranges.size() && k < kTableRows; ++k) {
    const FrameRange& d = ranges[k];
    html += "<tr id=\"" + RowId(kind, k) + "\">" + Cell(Num(d.first), true) + Cell(Num(d.last), true) +
            Cell(Num(d.last - d.first + 1), true) + Cell(FormatTime(r.Seconds(d.first))) + PlaceCells(d.place) +
            Cell(value(d), true) + "</tr>";
  }
  return html + "</table>" + More(std::min(ranges.size(), kTableRows), total);
}

std::string DamageTables(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string html = "<h2>Damaged video</h2>";
  if (story.DamagedFrames() == 0) return html + "<p>No frame is damaged.</p>";
  html += RangeTable(r, story.DamageRanges(), story.DamageRangeCount(), "damage", "worst share",
                     [](const FrameRange& d) { return Percent(d.worstShare); });
  html += "<h2>Worst frames</h2><table>" +
          std::string(Head({"picture", "frame", "time", "time code", "recorded", "damaged", "flagged blocks",
                            "lost blocks"}));
  const auto& worst = story.WorstFrames();
  for (size_t k = 0; k < worst.size(); ++k) {
    const DamagedFrame& d = worst[k];
    const bool picture = k < r.worstThumbnails.size() && !r.worstThumbnails[k].empty();
    html += "<tr id=\"" + RowId("worst", k) + "\"><td class=\"pic\">" +
            (picture ? JpegImage(r.worstThumbnails[k], "worst", "frame " + Num(d.frame)) : std::string("no picture")) +
            "</td>" + Cell(Num(d.frame), true) + Cell(FormatTime(r.Seconds(d.frame))) + PlaceCells(d.place) +
            Cell(d.dv ? Percent(d.share) : "no DV", true) + Cell(Num(d.flagged), true) + Cell(Num(d.lost), true) +
            "</tr>";
  }
  return html + "</table>";
}

// Only a tape with blank stretches has the section. A blank run has no time
// code of its own: its place is the last one before it and the frames since.
std::string BlankTable(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  if (story.BlankFrames() == 0) return "";
  return "<h2>Blank tape</h2><p>" + Num(story.BlankFrames()) +
         " frames of blank tape, in no recording and not counted as damage.</p>" +
         RangeTable(r, story.BlankRanges(), story.BlankRangeCount(), "blank", "frames",
                    [](const FrameRange& b) { return Num(b.last - b.first + 1); });
}

std::string AudioTable(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string html = "<h2>Audio errors</h2>";
  if (story.AudioErrorFrames() == 0) return html + "<p>No sample carries the error code.</p>";
  return html + RangeTable(r, story.AudioErrorRanges(), story.AudioErrorRangeCount(), "audio", "error samples",
                           [](const FrameRange& a) { return Num(a.samples); });
}

std::string ScenesTable(const TapeReport& r) {
  std::string html = "<h2>Scenes</h2>";
  if (!r.scenesRun) return html + "<p>Scene detection was not run.</p>";
  const bool folded = r.scenes.size() > kOpenSceneRows;
  html += "<p>Sensitivity " + Num(r.sensitivity) + ", " + Num(static_cast<int64_t>(r.scenes.size())) + " scenes.</p>" +
          (folded ? "<details><summary>the list of the scenes</summary>" : "") + "<table>" +
          Head({"#", "frame", "time", "time code", "recorded"});
  for (size_t i = 0; i < r.scenes.size() && i < kTableRows; ++i) {
    const FrameRecord& s = r.scenes[i];
    html += "<tr id=\"" + RowId("scene", i) + "\">" + Cell(Num(static_cast<int64_t>(i + 1)), true) +
            Cell(Num(s.frame), true) + Cell(FormatTime(r.Seconds(s.frame))) + Cell(TimecodeText(s)) +
            Cell(RecordingTimeText(s)) + "</tr>";
  }
  html += "</table>" + More(std::min(r.scenes.size(), kTableRows), static_cast<int64_t>(r.scenes.size()));
  return folded ? html + "</details>" : html;
}

}  // namespace

std::string TapeReportHtml(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  const double damagedShare = r.frameCount ? double(story.DamagedFrames()) / r.frameCount : 0.0;
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                     "style-src 'unsafe-inline'\">"
                     "<title>" + HtmlEscape(r.fileName) + " - tape report</title><style>" + kStyle +
                     "</style></head><body>";
  html += "<h1>" + HtmlEscape(r.fileName) + "</h1><div class=\"sub\">DV " + HtmlEscape(r.system) + ", " +
          Num(r.frameCount) + " frames, " + FormatTime(r.durationMs / 1000.0) + "</div>";
  const std::string timecodeFact =
      story.TimecodedFrames() == 0
          ? Fact("none", "time code")
          : Fact(Num(story.TimecodeBreaks()) + " / " + Num(story.TimecodeJumps()), "time code breaks / jumps");
  html += "<div class=\"facts\">" + Fact(Num(story.RecordingCount()), "recordings") +
          Fact(Num(story.DamagedFrames()) + " (" + Percent(damagedShare) + ")", "damaged frames",
               story.DamagedFrames() > 0) +
          Fact(Num(story.AudioErrorFrames()), "frames with audio errors", story.AudioErrorFrames() > 0) +
          timecodeFact + Fact(Num(story.AspectChangeCount()), "aspect changes") +
          Fact(r.scenesRun ? Num(static_cast<int64_t>(r.scenes.size())) : "-", "scenes") +
          Fact(Num(story.BlankFrames()), "frames of blank tape") +
          Fact(Num(story.NonDvFrames()), "frames without DV", story.NonDvFrames() > 0) +
          Fact(Num(story.AudioErrorSamples()), "error samples", story.AudioErrorSamples() > 0) + "</div>";
  html += "<h2>Timeline</h2>" + Timeline(r);
  html += "<h2>Recordings</h2>" + RecordingsTable(r);
  html += EventsTables(r) + DamageTables(r) + BlankTable(r) + AudioTable(r) + ScenesTable(r);
  if (!r.thumbnails.empty()) html += "<h2>Pictures of the recordings</h2>" + Thumbnails(r);
  html += "</body></html>\n";
  return html;
}

}  // namespace qel::dvavi
