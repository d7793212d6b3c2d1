#pragma once
// A fresh, private device root for one test: created under the system's
// temporary folder with its layout and the mark of an initialised root (but
// none of `atmctl root init`'s content), exported as ATM_ROOT for this process (and the children it
// starts), and removed again at the end.
#include <filesystem>
#include <string>

namespace testing_support {

class TestRoot {
 public:
  TestRoot();
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

  // Reads a whole file of the root ("" when missing).
  std::string ReadFile(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Full path of a built program or library.
std::string BinPath(const std::string& program);
std::string LibPath(const std::string& library);

}  // namespace testing_support
