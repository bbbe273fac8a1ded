// TempFile.cpp - see TempFile.h.
#include "support/TempFile.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace qel::test {

namespace {

// Makes uniquely named folders for tests, removes them again, and reads and writes whole files.
// The constructor joins the prefix to a fresh suffix and tries up to 16 names. The path it stores
// is the only state: while it is empty there is no folder, and File() and the destructor both
// check for that.
std::string UniqueSuffix() {
  static std::atomic<uint32_t> counter{0};
  std::random_device device;
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ now ^ (static_cast<uint64_t>(counter++) << 48);
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  // The result has twelve digits, lowest first, and a small value is padded with zeros. 36^12 is
  // below 2^64, so the top part of a large value is dropped.
  for (uint64_t v = value; suffix.size() < 12; v /= 36) suffix += kDigits[v % 36];
  return suffix;
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path candidate = base / (prefix + "-" + UniqueSuffix());
    // An existing folder gives false without an error, so it is not taken over and the next name
    // is tried.
    if (std::filesystem::create_directory(candidate, error) && !error) {
      m_path = std::filesystem::absolute(candidate, error);
      if (error) m_path = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  std::error_code error;
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_path, error);
}

std::filesystem::path TempDir::File(const std::string& name) const {
  return m_path.empty() ? std::filesystem::path() : m_path / name;
}

std::wstring Wide(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).wstring();
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qel::test
