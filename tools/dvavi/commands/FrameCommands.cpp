// dvavi frame and dvavi raw: one decoded picture as PNG or raw pixels, or
// one stored DV frame byte for byte.
#include "commands/FrameCommands.h"

#include "commands/CommandSetup.h"
#include "QelDvEngine.h"
#include "console/Failure.h"
#include "writing/OutputFile.h"
#include "console/ResultText.h"
#include "library/FrameFacts.h"
#include "writing/SquarePixels.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qel::dvavi {
namespace {

// A name accepted by --format with the codec's code for it. Names may share a code, as png, jpg
// and ppm do, so the code alone cannot tell a picture file from raw pixels.
struct PixelFormat {
  const char* name;
  uint32_t code;  // format code of the codec (QelDvEngine.h)
};

// Formats of `frame --format`: "png", "jpg" and "ppm" are RGB24 encoded as
// a picture file, the others raw pixels.
const PixelFormat kPixelFormats[] = {
    {"png", DVVIDEO_FORMAT_RGB24},     {"jpg", DVVIDEO_FORMAT_RGB24},   {"ppm", DVVIDEO_FORMAT_RGB24},
    {"rgb24", DVVIDEO_FORMAT_RGB24},   {"bgr24", DVVIDEO_FORMAT_BGR24},
    {"bgra32", DVVIDEO_FORMAT_BGRA32}, {"yuy2", DVVIDEO_FORMAT_YUY2},   {"uyvy", DVVIDEO_FORMAT_UYVY},
    {"grey", DVVIDEO_FORMAT_GREY8},    {"planar", DVVIDEO_FORMAT_PLANAR},
};

// Exact, case-sensitive match. The reference points into the constant table and stays valid for
// the whole run.
const PixelFormat& FindPixelFormat(const std::string& name) {
  for (const PixelFormat& f : kPixelFormats) {
    if (name == f.name) return f;
  }
  throw Failure("unknown picture format: " + name, EXIT_USAGE);
}

// One call of GetVideoFrame into a buffer of the size the codec states for
// that format; the destination size is the room, as the library takes it.
std::vector<uint8_t> GetPicture(CDvAviFile& file, int64_t frame, uint32_t format, uint32_t flags) {
  // The result is sorted three ways: a failure throws, a warning is noted in the file's
  // concealment record and printed with the frame number, and in both the warning and the clean
  // case the picture is returned. A caller therefore cannot tell from the return value that a
  // picture came with a warning.
  file.CheckFrame(frame);
  const uint32_t size = DvVideoPictureSize(format, flags, file.Is625_50());
  if (size == 0) throw Failure("unknown picture format code " + std::to_string(format), EXIT_USAGE);
  std::vector<uint8_t> picture(size);
  // The call takes size and format by pointer, so it gets copies and the requested values stay
  // unchanged.
  uint32_t room = size;
  uint32_t formatCode = format;
  const uint32_t result = file.Decoder().GetVideoFrame(frame, picture.data(), &room, &formatCode, flags);
  if (!IsSuccessOrWarning(result))
    throw Failure(file.Prefix() + "frame " + std::to_string(frame) + ": " + DescribeResult(result));
  NotePictureResult(file.Concealed(), result);
  if (result != DVAVI_OK) {
    std::fprintf(stderr, "dvavi: %sframe %lld: warning: %s\n", file.Prefix().c_str(), static_cast<long long>(frame),
                 DescribeResult(result).c_str());
  }
  return picture;
}

// An empty format counts as a picture, because the output's name then decides the kind.
bool IsPictureFormat(const std::string& format) { return format.empty() || format == "png" || format == "jpg" || format == "ppm"; }

// The picture file to write: the output's name decides, and a --format of
// a picture kind must agree with a name that says another.
PictureKind PictureKindToWrite(const FrameOptions& o) {
  if (o.format.empty()) return PictureKindOf(o.output);
  const PictureKind asked = PictureKindNamed(o.format);
  PictureKind named = asked;
  // A name that tells no kind makes NamedPictureKind return false, and --format then decides
  // alone. Only a name that tells a different kind is refused.
  if (NamedPictureKind(o.output, &named) && named != asked) {
    throw Failure(o.output + ": the name says another picture kind than --format " + o.format, EXIT_USAGE);
  }
  return asked;
}

}  // namespace

// Applied to DV's 720 stored pixels per row, 16:15 gives 768 and 64:45 gives 1024 at 625/50; 8:9
// gives 640 and 32:27 gives 853.3 at 525/60. These are the widths behind the sizes in --square's
// help.
PixelAspect DvPixelAspect(bool is625_50, bool wide) {
  if (is625_50) return wide ? PixelAspect{64, 45} : PixelAspect{16, 15};
  return wide ? PixelAspect{32, 27} : PixelAspect{8, 9};
}

// Keeps the table's order. AddFrameCommand checks --format against this list, so a new row in the
// table is accepted on the command line without further change.
std::vector<std::string> PixelFormatNames() {
  std::vector<std::string> names;
  for (const PixelFormat& f : kPixelFormats) names.emplace_back(f.name);
  return names;
}

// Width, height and pixels must come from the same flags: with the DC picture flag all three
// shrink together, and a mismatch would make the reader of the pixels run past the buffer or shear
// the rows.
RgbPicture DecodeRgbPicture(CDvAviFile& file, int64_t frame, uint32_t flags) {
  RgbPicture picture;
  picture.width = static_cast<int>(DvVideoPictureWidth(flags));
  picture.height = static_cast<int>(DvVideoPictureHeight(file.Is625_50(), flags));
  picture.pixels = GetPicture(file, frame, DVVIDEO_FORMAT_RGB24, flags);
  return picture;
}

int RunFrame(const FrameOptions& options) {
  // The command line cannot rule this out by option names alone, since --square is allowed with
  // some values of --format and not with others. It is settled here, before the input is opened.
  if (options.square && !IsPictureFormat(options.format)) {
    throw Failure("--square is for picture files (png, jpg, ppm), not raw pixels", EXIT_USAGE);
  }
  if (options.square) RequireSquarePixels();
  RefuseAsOutput(options.output, {options.file});
  // Worked out before the input is opened, so a clash between name and --format costs no decoding.
  // Png only fills the variable for stored and raw output, which never read it.
  const PictureKind kind =
      !options.stored && IsPictureFormat(options.format) ? PictureKindToWrite(options) : PictureKind::Png;
  CDvAviFile file(options.file);
  const int64_t frame = FrameOfPlace(file, options.frame);
  if (options.stored) {
    // Format 7: the library copies the stored frame once the codec has
    // accepted it.
    const std::vector<uint8_t> stored = GetPicture(file, frame, DVVIDEO_FORMAT_STORED, 0);
    WriteWholeFile(options.output, {file.Path()}, stored.data(), stored.size());
    return 0;
  }
  // Both branches below pass these flags on, so they act on picture files as well as on raw
  // pixels.
  uint32_t flags = options.dcPicture ? DVVIDEO_FLAG_DC_PICTURE : 0u;
  if (options.flip) flags |= DVVIDEO_FLAG_FLIP;
  if (IsPictureFormat(options.format)) {
    RgbPicture picture = DecodeRgbPicture(file, frame, flags);
    // The frame's own aspect, from its packs; 4:3 where it states none.
    CFrameFacts facts(file);
    const bool wide = facts.Of(frame).wide != 0;
    PixelAspect aspect = DvPixelAspect(file.Is625_50(), wide);
    // Scaling replaces the picture, so WritePicture below takes the new width and height. The DV
    // pixel shape no longer applies to it, and the default aspect is written in its place.
    if (options.square) {
      picture = ScaleToSquarePixels(picture, SquarePixelSize(file.Is625_50(), wide));
      aspect = PixelAspect{};
    }
    WritePicture(options.output, kind, {file.Path()}, picture.pixels.data(), picture.width, picture.height,
                 picture.width * 3, aspect);
    ReportConcealment(file.Path(), file.Concealed());
    return 0;
  }
  const PixelFormat& format = FindPixelFormat(options.format);
  const std::vector<uint8_t> raw = GetPicture(file, frame, format.code, flags);
  WriteWholeFile(options.output, {file.Path()}, raw.data(), raw.size());
  ReportConcealment(file.Path(), file.Concealed());
  return 0;
}

// Reads through GetRawFrame, not through GetPicture as frame --raw does. The results are judged
// differently too: here anything but DVAVI_OK fails, where GetPicture lets a warning pass.
int RunRaw(const RawOptions& options) {
  RefuseAsOutput(options.output, {options.file});
  CDvAviFile file(options.file);
  const int64_t frame = FrameOfPlace(file, options.frame);
  // GetRawFrame is given no size, so the buffer has to hold a whole stored frame before the call.
  std::vector<uint8_t> stored(file.StoredFrameSize());
  const uint32_t result = file.Decoder().GetRawFrame(frame, stored.data());
  if (result != DVAVI_OK) throw Failure(file.Prefix() + "frame " + std::to_string(frame) + ": " + DescribeResult(result));
  WriteWholeFile(options.output, {file.Path()}, stored.data(), stored.size());
  return 0;
}

CommandSetup AddFrameCommand(CLI::App& app) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned. The copy of the pointer in the returned lambda keeps them alive until then; a local
  // struct would leave the references dangling.
  auto frame = std::make_shared<FrameOptions>();
  CLI::App* command = app.add_subcommand("frame", "one decoded picture as PNG (or raw pixels, or the stored DV frame)");
  AddFile(command, frame->file);
  AddFramePlace(command, frame->frame);
  AddOutput(command, frame->output, "picture file to write");
  auto* format = command->add_option("--format", frame->format,
                                     "png, jpg or ppm (default: the output's ending), or raw pixels: rgb24 (top-down), bgr24 and bgra32 (bottom-up), "
                                     "yuy2, uyvy, grey, planar (Y, Cb, Cr)")
                     ->check(CLI::IsMember(PixelFormatNames()));
  auto* stored = command->add_flag("--raw", frame->stored, "write the stored DV frame byte for byte");
  auto* dc = command->add_flag("--dc", frame->dcPicture, "a fast 1/8-size picture from the DC coefficients");
  auto* flip = command->add_flag("--flip", frame->flip, "reverse the row order");
  auto* square = command->add_flag("--square", frame->square,
                                   "square pixels, as the picture is shown: 625/50 768 x 576 (16:9 1024 x 576), "
                                   "525/60 640 x 480 (16:9 854 x 480)");
  // excludes returns the option it was called on, so the whole chain applies to --raw: the stored
  // bytes have no format, size or row order to choose.
  stored->excludes(format)->excludes(dc)->excludes(flip)->excludes(square);
  square->excludes(dc);
  return {command, [frame] { return RunFrame(*frame); }};
}

CommandSetup AddRawCommand(CLI::App& app) {
  auto raw = std::make_shared<RawOptions>();
  CLI::App* command = app.add_subcommand("raw", "one stored DV frame, byte for byte (a .dif file)");
  AddFile(command, raw->file);
  AddFramePlace(command, raw->frame);
  AddOutput(command, raw->output, "file to write");
  return {command, [raw] { return RunRaw(*raw); }};
}

}  // namespace qel::dvavi
