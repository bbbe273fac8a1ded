// The HTML form of the tape report: one file, readable offline and safe to
// mail around: inline CSS, thumbnails as PNG data URIs, the timeline as
// inline SVG, and no script.
#include "report/TapeReport.h"

#include <algorithm>
#include <cstdio>

namespace qel::dvavi {
namespace {

constexpr int kTimelineWidth = TapeReport::kTimelineColumns;
constexpr size_t kTableRows = 500;  // rows shown of each long table

// Colours of the timeline (the browser test looks for them).
constexpr const char* kRecordingColours[2] = {"#2e7d32", "#81c784"};
constexpr const char* kSceneColour = "#1565c0";
constexpr const char* kDamageColour = "#d32f2f";
constexpr const char* kAudioColour = "#ef6c00";

constexpr const char* kStyle = R"(
body { font: 14px/1.45 system-ui, sans-serif; margin: 24px auto; max-width: 1100px; color: #222; background: #fafafa; }
h1 { font-size: 22px; margin: 0 0 4px; } h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #ddd; }
.sub { color: #666; margin-bottom: 16px; }
.facts { display: grid; grid-template-columns: repeat(4, 1fr); gap: 8px; }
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
figcaption { padding: 6px 8px; font-size: 12px; }
table { border-collapse: collapse; width: 100%; background: #fff; font-size: 13px; }
th, td { border: 1px solid #e0e0e0; padding: 3px 8px; text-align: left; } th { background: #f0f0f0; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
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

std::string Timeline(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string svg = "<svg class=\"timeline\" viewBox=\"0 0 " + Num(kTimelineWidth + 20) +
                    " 150\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"timeline\">"
                    "<g transform=\"translate(10,8)\" font-size=\"11\" fill=\"#444\">";
  char text[256];
  // Recordings: alternating bands, numbered where there is room.
  const auto& recordings = story.Recordings();
  for (size_t i = 0; i < recordings.size(); ++i) {
    const double x0 = X(r, recordings[i].firstFrame), x1 = X(r, recordings[i].lastFrame + 1);
    std::snprintf(text, sizeof text,
                  "<rect class=\"recording\" x=\"%.2f\" y=\"14\" width=\"%.2f\" height=\"34\" fill=\"%s\"><title>"
                  "recording %zu: frames %lld-%lld</title></rect>",
                  x0, std::max(0.5, x1 - x0), kRecordingColours[i % 2], i + 1,
                  static_cast<long long>(recordings[i].firstFrame), static_cast<long long>(recordings[i].lastFrame));
    svg += text;
    if (x1 - x0 >= 18) {
      std::snprintf(text, sizeof text, "<text x=\"%.2f\" y=\"35\" fill=\"#fff\">%zu</text>", x0 + 4, i + 1);
      svg += text;
    }
  }
  svg += "<text x=\"0\" y=\"10\">recordings</text>";
  // Scene starts.
  svg += "<text x=\"0\" y=\"62\">scenes</text>";
  for (const FrameRecord& s : r.scenes) {
    std::snprintf(text, sizeof text,
                  "<rect class=\"scene\" x=\"%.2f\" y=\"66\" width=\"2\" height=\"16\" fill=\"%s\"/>", X(r, s.frame),
                  kSceneColour);
    svg += text;
  }
  // Damage, one column per thousandth of the file (as wide as a frame in a
  // short file); taller for worse.
  svg += "<text x=\"0\" y=\"96\">damage</text>";
  const double columnWidth = std::max(1.6, r.frameCount > 0 ? double(kTimelineWidth) / r.frameCount : 1.6);
  for (int c = 0; c < kTimelineWidth; ++c) {
    const double share = r.damageColumns[c];
    if (share <= 0) continue;
    const double h = 4 + 14 * std::min(1.0, share);
    std::snprintf(text, sizeof text,
                  "<rect class=\"damage\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>",
                  ColumnX(r, c), 118 - h, columnWidth, h, kDamageColour);
    svg += text;
  }
  for (int c = 0; c < kTimelineWidth; ++c) {
    if (!r.audioColumns[c]) continue;
    std::snprintf(text, sizeof text,
                  "<rect class=\"audio\" x=\"%.2f\" y=\"120\" width=\"%.2f\" height=\"6\" fill=\"%s\"/>", ColumnX(r, c),
                  columnWidth, kAudioColour);
    svg += text;
  }
  // Time axis: start, quarters, end.
  svg += "<line x1=\"0\" y1=\"130\" x2=\"" + Num(kTimelineWidth) + "\" y2=\"130\" stroke=\"#999\"/>";
  for (int q = 0; q <= 4; ++q) {
    const int64_t frame = r.frameCount * q / 4;
    std::snprintf(text, sizeof text, "<text x=\"%d\" y=\"142\" text-anchor=\"%s\">%s</text>", kTimelineWidth * q / 4,
                  q == 0 ? "start" : q == 4 ? "end" : "middle", FormatTime(r.Seconds(frame)).c_str());
    svg += text;
  }
  svg += "</g></svg>";
  svg += std::string("<p class=\"legend\"><span><i style=\"background:") + kRecordingColours[0] +
         "\"></i>recordings</span><span><i style=\"background:" + kSceneColour +
         "\"></i>scene starts</span><span><i style=\"background:" + kDamageColour +
         "\"></i>damaged video (taller: worse)</span><span><i style=\"background:" + kAudioColour +
         "\"></i>audio errors</span></p>";
  return svg;
}

std::string Thumbnails(const TapeReport& r) {
  const auto& recordings = r.story->Recordings();
  std::string html = "<div class=\"thumbs\">";
  for (size_t i = 0; i < r.thumbnails.size() && i < recordings.size(); ++i) {
    const Recording& rec = recordings[i];
    html += "<figure>";
    if (r.thumbnails[i].empty()) {
      html += "<div class=\"none\">no picture</div>";
    } else {
      html += "<img class=\"thumb\" alt=\"recording " + Num(static_cast<int64_t>(i + 1)) +
              "\" src=\"data:image/png;base64," + Base64(r.thumbnails[i]) + "\">";
    }
    std::string caption = "<b>" + Num(static_cast<int64_t>(i + 1)) + "</b> frames " + Num(rec.firstFrame) + "-" +
                          Num(rec.lastFrame) + " (" + FormatTime(rec.Frames() / std::max(1e-9, r.framesPerSecond)) +
                          ")";
    if (rec.firstDated.frame >= 0) caption += "<br>" + HtmlEscape(RecordingTimeText(rec.firstDated));
    if (rec.firstTimecoded.frame >= 0) {
      caption += "<br>TC " + HtmlEscape(TimecodeText(rec.firstTimecoded)) + " - " +
                 HtmlEscape(TimecodeText(rec.lastTimecoded));
    }
    html += "<figcaption>" + caption + "</figcaption></figure>";
  }
  html += "</div>";
  if (recordings.size() > r.thumbnails.size()) html += More(r.thumbnails.size(), r.story->RecordingCount());
  return html;
}

std::string RecordingsTable(const TapeReport& r) {
  const auto& recordings = r.story->Recordings();
  std::string html = "<table>" + std::string(Head({"#", "first frame", "last frame", "start", "duration", "time code",
                                                   "recorded", "aspect", "damaged frames", "begins by"}));
  for (size_t i = 0; i < recordings.size() && i < kTableRows; ++i) {
    const Recording& rec = recordings[i];
    const std::string tc = rec.firstTimecoded.frame >= 0
                               ? TimecodeText(rec.firstTimecoded) + " - " + TimecodeText(rec.lastTimecoded)
                               : "";
    html += "<tr>" + Cell(Num(static_cast<int64_t>(i + 1)), true) + Cell(Num(rec.firstFrame), true) +
            Cell(Num(rec.lastFrame), true) + Cell(FormatTime(r.Seconds(rec.firstFrame))) +
            Cell(FormatTime(rec.Frames() / std::max(1e-9, r.framesPerSecond))) + Cell(tc) +
            Cell(rec.firstDated.frame >= 0 ? RecordingTimeText(rec.firstDated) : "") +
            Cell((rec.first.facts.present & DVFACTS_VIDEO_CONTROL) ? FactsAspectName(rec.first.facts.aspect) : "") +
            Cell(Num(rec.damagedFrames), true) + Cell(StartReasonText(rec.startReasons)) + "</tr>";
  }
  return html + "</table>" + More(std::min(recordings.size(), kTableRows), r.story->RecordingCount());
}

std::string EventsTables(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string html = "<h2>Time code breaks and jumps</h2>";
  if (story.TimecodeEvents().empty()) {
    html += "<p>The time code runs on without a break.</p>";
  } else {
    html += "<table>" + std::string(Head({"frame", "time", "kind", "from", "to"}));
    size_t n = 0;
    for (const TimecodeEvent& e : story.TimecodeEvents()) {
      if (n++ == kTableRows) break;
      html += "<tr>" + Cell(Num(e.frame), true) + Cell(FormatTime(r.Seconds(e.frame))) +
              Cell(e.step == TimecodeStep::kBreak ? "break" : "jump") + Cell(e.from) + Cell(e.to) + "</tr>";
    }
    html += "</table>" + More(std::min(n, kTableRows), story.TimecodeBreaks() + story.TimecodeJumps());
  }
  html += "<h2>Aspect changes</h2>";
  if (story.AspectChanges().empty()) {
    html += "<p>No change of display aspect.</p>";
  } else {
    html += "<table>" + std::string(Head({"frame", "time", "from", "to"}));
    size_t n = 0;
    for (const AspectChange& a : story.AspectChanges()) {
      if (n++ == kTableRows) break;
      html += "<tr>" + Cell(Num(a.frame), true) + Cell(FormatTime(r.Seconds(a.frame))) +
              Cell(FactsAspectName(a.from)) + Cell(FactsAspectName(a.to)) + "</tr>";
    }
    html += "</table>" + More(std::min(n, kTableRows), story.AspectChangeCount());
  }
  return html;
}

// A table of frame runs; `value` gives the last column of each.
template <typename Value>
std::string RangeTable(const TapeReport& r, const std::vector<FrameRange>& ranges, int64_t total,
                       const char* valueName, Value value) {
  std::string html = "<table><tr><th>first frame</th><th>last frame</th><th>frames</th><th>start</th><th>" +
                     std::string(valueName) + "</th></tr>";
  size_t n = 0;
  for (const FrameRange& d : ranges) {
    if (n++ == kTableRows) break;
    html += "<tr>" + Cell(Num(d.first), true) + Cell(Num(d.last), true) + Cell(Num(d.last - d.first + 1), true) +
            Cell(FormatTime(r.Seconds(d.first))) + Cell(value(d), true) + "</tr>";
  }
  return html + "</table>" + More(std::min(n, kTableRows), total);
}

std::string DamageTables(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string html = "<h2>Damaged video</h2>";
  if (story.DamagedFrames() == 0) return html + "<p>No frame is damaged.</p>";
  html += RangeTable(r, story.DamageRanges(), story.DamageRangeCount(), "worst share",
                     [](const FrameRange& d) { return Percent(d.worstShare); });
  html +=
      "<h2>Worst frames</h2><table>" + std::string(Head({"frame", "time", "damaged", "flagged blocks", "lost blocks"}));
  for (const DamagedFrame& d : story.WorstFrames()) {
    html += "<tr>" + Cell(Num(d.frame), true) + Cell(FormatTime(r.Seconds(d.frame))) +
            Cell(d.dv ? Percent(d.share) : "no DV", true) + Cell(Num(d.flagged), true) + Cell(Num(d.lost), true) +
            "</tr>";
  }
  return html + "</table>";
}

// Only a tape with blank stretches has the section.
std::string BlankTable(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  if (story.BlankFrames() == 0) return "";
  return "<h2>Blank tape</h2><p>" + Num(story.BlankFrames()) +
         " frames of blank tape, in no recording and not counted as damage.</p>" +
         RangeTable(r, story.BlankRanges(), story.BlankRangeCount(), "frames",
                    [](const FrameRange& b) { return Num(b.last - b.first + 1); });
}

std::string AudioTable(const TapeReport& r) {
  const CTapeStory& story = *r.story;
  std::string html = "<h2>Audio errors</h2>";
  if (story.AudioErrorFrames() == 0) return html + "<p>No sample carries the error code.</p>";
  return html + RangeTable(r, story.AudioErrorRanges(), story.AudioErrorRangeCount(), "error samples",
                           [](const FrameRange& a) { return Num(a.samples); });
}

std::string ScenesTable(const TapeReport& r) {
  std::string html = "<h2>Scenes</h2>";
  if (!r.scenesRun) return html + "<p>Scene detection was not run.</p>";
  html += "<p>Sensitivity " + Num(r.sensitivity) + ", " + Num(static_cast<int64_t>(r.scenes.size())) +
          " scenes.</p><table>" + Head({"#", "frame", "time", "time code", "recorded"});
  for (size_t i = 0; i < r.scenes.size() && i < kTableRows; ++i) {
    const FrameRecord& s = r.scenes[i];
    html += "<tr>" + Cell(Num(static_cast<int64_t>(i + 1)), true) + Cell(Num(s.frame), true) +
            Cell(FormatTime(r.Seconds(s.frame))) + Cell(TimecodeText(s)) + Cell(RecordingTimeText(s)) + "</tr>";
  }
  return html + "</table>" + More(std::min(r.scenes.size(), kTableRows), static_cast<int64_t>(r.scenes.size()));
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
  html += "<div class=\"facts\">" + Fact(Num(story.RecordingCount()), "recordings") +
          Fact(Num(story.DamagedFrames()) + " (" + Percent(damagedShare) + ")", "damaged frames",
               story.DamagedFrames() > 0) +
          Fact(Num(story.AudioErrorFrames()), "frames with audio errors", story.AudioErrorFrames() > 0) +
          Fact(Num(story.TimecodeBreaks()) + " / " + Num(story.TimecodeJumps()), "time code breaks / jumps") +
          Fact(Num(story.AspectChangeCount()), "aspect changes") +
          Fact(r.scenesRun ? Num(static_cast<int64_t>(r.scenes.size())) : "-", "scenes") +
          Fact(Num(story.NonDvFrames()), "frames without DV", story.NonDvFrames() > 0) +
          Fact(Num(story.AudioErrorSamples()), "error samples", story.AudioErrorSamples() > 0) + "</div>";
  html += "<h2>Timeline</h2>" + Timeline(r);
  html += "<h2>Recordings</h2>" + Thumbnails(r) + "<p></p>" + RecordingsTable(r);
  html += EventsTables(r) + DamageTables(r) + BlankTable(r) + AudioTable(r) + ScenesTable(r);
  html += "</body></html>\n";
  return html;
}

}  // namespace qel::dvavi
