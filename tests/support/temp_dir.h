#pragma once
// A directory of its own for one test, removed with everything in it at the end.

#include <filesystem>
#include <string>

namespace quendravil::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes `bytes` into the file `name` below the directory and returns its path.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, as bytes.
std::string ReadAll(const std::filesystem::path& file);

}  // namespace quendravil::testing
