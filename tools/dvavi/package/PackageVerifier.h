// PackageVerifier.h - reads a package back through libavformat and holds
// every packet against the fixity lists beside it: each video packet
// against its line of "OUT.framemd5" in order, and each sound track's bytes
// against "OUT.sound.framemd5", cut where its lines say (so the check does
// not depend on how a reader of the container cuts PCM into packets).
#ifndef DVAVI_PACKAGE_VERIFIER_H
#define DVAVI_PACKAGE_VERIFIER_H

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dvavi {

struct VerifyOutcome {
  bool agrees = false;
  std::string difference;  // the first that differs, in words; empty when all agree
  int64_t frames = 0;      // video packets checked
  std::vector<int64_t> soundBytes;  // per sound track checked
};

// Throws Failure when the package or a list cannot be read at all.
VerifyOutcome VerifyPackage(const std::string& utf8Package);

}  // namespace qel::dvavi

#endif  // DVAVI_PACKAGE_VERIFIER_H
