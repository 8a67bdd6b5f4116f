/*
 * Gives a test a uniquely named directory under the system's temporary one, and reads and writes
 * whole files in binary, so that line ends stay as given.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quendravil::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quendravil-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern is the real path only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& bytes) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened yields an empty string, not an error.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace quendravil::testing
