// ResultText.h - result codes of the library and its codec as words.
#ifndef DVAVI_RESULT_TEXT_H
#define DVAVI_RESULT_TEXT_H

#include <cstdint>
#include <string>

namespace qel::dvavi {

// What a code means where the call that returned it is not known, e.g.
// "frame beyond the end"; "unknown result" for a code of nobody's.
std::string ResultWords(uint32_t code);

// "words (0x83000001)".
std::string DescribeResult(uint32_t code);

// The same for the factory, where a failed parse means the file is no DV AVI.
std::string DescribeOpenResult(uint32_t code);

// True for a code that comes with delivered data: 0, and the warnings of
// the library and of its codec.
bool IsSuccessOrWarning(uint32_t code);

}  // namespace qel::dvavi

#endif  // DVAVI_RESULT_TEXT_H
