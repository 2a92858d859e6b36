// Output files are written beside their targets under temporary names and
// moved into place together once the whole run has succeeded, so that a
// failed run overwrites nothing.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "GeneralHelpers_u.h"

class TStagedOutputs {
public:
  TStagedOutputs() = default;
  ~TStagedOutputs();
  TStagedOutputs(const TStagedOutputs&) = delete;
  TStagedOutputs& operator=(const TStagedOutputs&) = delete;

  // The temporary name keeps the target's extension, which some writers go by.
  std::string Stage(const std::string& target);

  // Stages target and runs write on the temporary name; a failure to create
  // or write it is told with the target's name, the one the user gave.
  template <class TWrite>
  void Write(const std::string& target, TWrite write) {
    const std::string temporary = Stage(target);
    try {
      write(temporary);
    } catch (const EFCreateError& e) {
      throw EFCreateError(Renamed(e.what(), temporary, target));
    } catch (const EWriteError& e) {
      throw EWriteError(Renamed(e.what(), temporary, target));
    }
  }

  // Moves every staged file into place; returns the targets.
  std::vector<std::string> Commit();

private:
  // The message with the temporary name told as the target.
  static std::string Renamed(std::string message, const std::string& temporary, const std::string& target);

  std::vector<std::pair<std::string, std::string>> FStaged;
  std::error_code FIgnored;
};
