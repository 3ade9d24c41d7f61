#include "CommandLine/CommandLine.h"

#include "Models/TunewrightError.h"
#include "Services/SetList/SetListFormat.h"
#include "Services/SetList/SetListStore.h"

#include <exception>
#include <filesystem>
#include <iostream>

namespace tunewright::cli {

int setList(const std::optional<std::string>& date, const std::string& format) {
  const auto kind = SetListFormat::parseKind(format);
  if (!kind) {
    printError("unknown set list format " + format + ": use text, csv, m3u or json");
    return wrongCall;
  }
  auto isDate = [](const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  if (date && !isDate(*date)) {
    printError("the date must be written YYYY-MM-DD, not " + *date);
    return wrongCall;
  }
  try {
    const std::filesystem::path file = SetListStore::defaultPath();
    std::vector<Night> nights;
    if (std::filesystem::exists(file)) {
      SetListStore store(file);
      if (date) {
        nights = store.nightsOn(*date);
      } else if (auto last = store.lastNight()) {
        nights.push_back(std::move(*last));
      }
    }
    if (nights.empty() && *kind == SetListFormat::Kind::text) {
      printError(date ? "no set list on " + *date : std::string("no set list yet"));
      return failed;
    }
    std::cout << SetListFormat::write(*kind, nights) << std::flush;
    return succeeded;
  } catch (const std::exception& error) {
    printError(error.what());
    return failed;
  }
}

} // namespace tunewright::cli
