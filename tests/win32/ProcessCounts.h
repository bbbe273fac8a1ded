// ProcessCounts.h - how many threads and descriptors this process holds.
#ifndef QEL_TESTS_WIN32_PROCESS_COUNTS_H
#define QEL_TESTS_WIN32_PROCESS_COUNTS_H

#include <functional>
#include <string>

namespace qel::test {

int ThreadCount();      // entries of /proc/self/task
int DescriptorCount();  // entries of /proc/self/fd

// Polls until condition holds, for at most ten seconds; its last answer.
// For threads that end detached: their end is seen only from outside.
bool Eventually(const std::function<bool()>& condition);

// The descriptor open on path, or -1.
int DescriptorOf(const std::string& path);

}  // namespace qel::test

#endif  // QEL_TESTS_WIN32_PROCESS_COUNTS_H
