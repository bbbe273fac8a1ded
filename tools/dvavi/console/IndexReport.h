// IndexReport.h - what dvavi tells the user about a file's index: how the
// reader found its frames when the index was missing, damaged or short, and
// what a file that is no DV AVI seems to be.
#ifndef DVAVI_INDEX_REPORT_H
#define DVAVI_INDEX_REPORT_H

#include <string>
#include <vector>

#include "QelDvAviDecode.h"

namespace qel::dvavi {

// One sentence per thing the library's index check found in the file (its
// GetIndexReport): none for a file whose index was sound and complete, nor
// for a raw DV stream, which has no index to check.
std::vector<std::string> IndexNotes(const QEL_INDEX_REPORT& report);

// For a file the library refused: what its first bytes say it is (a raw DV
// stream, a WAV, MP4 or Matroska file...), with what to do; empty when they
// say nothing.
std::string ContainerHint(const std::string& utf8Path);

// True when the file begins as a raw DV stream or an AVI file does.
bool BeginsAsDvOrAvi(const std::string& utf8Path);

}  // namespace qel::dvavi

#endif  // DVAVI_INDEX_REPORT_H
