// Hands fuzzer input to a reader as a file: the readers take file names.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class TMemoryFile {
public:
  TMemoryFile(const uint8_t* data, size_t size) : FFd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    for (size_t done = 0; FFd >= 0 && done < size;) {
      const ssize_t n = write(FFd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ~TMemoryFile() {
    if (FFd >= 0) close(FFd);
  }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  std::string Name() const { return "/proc/self/fd/" + std::to_string(FFd); }

private:
  int FFd;
};
