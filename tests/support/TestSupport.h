// Shared pieces of the tests: a recorder for message boxes and assertions, a
// fresh lifetime registry per test, and temporary folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"
#include "custommanagers_u.h"

// Records every message box (assertions included) while alive.
class TMessageRecorder {
public:
  TMessageRecorder() {
    SetMessageBoxSink([this](const std::string& caption, const std::string& text) {
      captions.push_back(caption);
      texts.push_back(text);
    });
  }
  ~TMessageRecorder() { SetMessageBoxSink(nullptr); }
  TMessageRecorder(const TMessageRecorder&) = delete;
  TMessageRecorder& operator=(const TMessageRecorder&) = delete;

  size_t AssertCount() const {
    size_t n = 0;
    for (const auto& t : texts) n += t.rfind("Algorithm assert error: ", 0) == 0;
    return n;
  }

  std::vector<std::string> captions;
  std::vector<std::string> texts;
};

// A folder of its own for one test, removed afterwards.
class TTempDir {
public:
  TTempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("lotvane_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

// Installs a fresh registry with an open section for the lifetime of the scope.
class TRegistryScope {
public:
  TRegistryScope() {
    ProjectGarbageFinder = std::make_unique<TGarbageFinder>(dir_.file("garbreport.txt"));
    ProjectGarbageFinder->StartSection();
  }
  ~TRegistryScope() { ProjectGarbageFinder.reset(); }
  TRegistryScope(const TRegistryScope&) = delete;
  TRegistryScope& operator=(const TRegistryScope&) = delete;

  TGarbageFinder& finder() { return *ProjectGarbageFinder; }
  // Texts of the log items from `from` on.
  std::vector<std::string> LogTexts(int from = 0) const {
    std::vector<std::string> res;
    for (int i = from; i < ProjectGarbageFinder->FullLogCount(); ++i)
      res.push_back(ProjectGarbageFinder->LogMessage(ProjectGarbageFinder->LogItem(i).LogMesType));
    return res;
  }

private:
  TTempDir dir_;
};

inline std::string ReadFileBytes(const std::string& filename) {
  std::ifstream in(filename, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits CR LF ended text into lines; a last line without CR LF is kept too.
inline std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}
