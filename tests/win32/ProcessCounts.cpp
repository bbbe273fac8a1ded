// ProcessCounts.cpp - thread and descriptor counts from /proc.
#include "ProcessCounts.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace qel::test {

namespace {
int EntriesOf(const char* folder) {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::end(it);
       it.increment(error)) {
    ++count;
  }
  return count;
}
}  // namespace

int ThreadCount() {
  // A sanitizer's runtime starts a helper thread of its own with the first
  // thread made; have that happen before anything is counted.
  static const bool warmedUp = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmedUp;
  return EntriesOf("/proc/self/task");
}

// The iterator holds a descriptor of its own while it counts.
int DescriptorCount() { return EntriesOf("/proc/self/fd") - 1; }

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int DescriptorOf(const std::string& path) {
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::end(it); it.increment(error)) {
    std::error_code linkError;
    const std::filesystem::path target = std::filesystem::read_symlink(it->path(), linkError);
    if (!linkError && target == wanted) return std::stoi(it->path().filename().string());
  }
  return -1;
}

}  // namespace qel::test
