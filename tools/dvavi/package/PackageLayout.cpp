#include "package/PackageLayout.h"

#include "console/Failure.h"

#include <cctype>

namespace qel::dvavi {

bool PackageKindOfName(const std::string& utf8Path, PackageKind* kind) {
  if (utf8Path.size() < 4) return false;
  std::string ending = utf8Path.substr(utf8Path.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ending == ".mov") {
    *kind = PackageKind::QuickTime;
  } else if (ending == ".mkv") {
    *kind = PackageKind::Matroska;
  } else {
    return false;
  }
  return true;
}

PackageKind PackageKindNamed(const std::string& name) {
  if (name == "mov") return PackageKind::QuickTime;
  if (name == "mkv") return PackageKind::Matroska;
  throw Failure("unknown package format '" + name + "' (mov or mkv)", EXIT_USAGE);
}

const char* PackageExtension(PackageKind kind) { return kind == PackageKind::QuickTime ? ".mov" : ".mkv"; }

std::pair<int, int> DvSampleAspect(const PackageVideo& video) {
  // 720 stored pixels across 4:3 or 16:9 of a picture 480 or 576 lines high
  // (of which 704 across hold the picture's width, as DV's pixel clock has it).
  if (video.is625_50) return video.wide ? std::pair<int, int>{64, 45} : std::pair<int, int>{16, 15};
  return video.wide ? std::pair<int, int>{32, 27} : std::pair<int, int>{8, 9};
}

}  // namespace qel::dvavi
