/*
 * Implements the set list command, which prints the nights kept in the store in one of several
 * formats. The format and the date are checked first, so wrong arguments end the command before
 * the store is touched. Without a date the last night is printed.
 */
#include "CommandLine/CommandLine.h"

#include "Models/TunewrightError.h"
#include "Services/SetList/SetListFormat.h"
#include "Services/SetList/SetListStore.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>

namespace tunewright::cli {

int setList(const std::optional<std::string>& date, const std::string& format) {
  const auto kind = SetListFormat::parseKind(format);
  if (!kind)
    return wrongArguments("unknown set list format " + format + ": use text, csv, m3u, json or html", "setlist");
  // A day of the calendar, written YYYY-MM-DD: 2027-13-45 is no date.
  auto isDate = [](const std::string& text) {
    // The length is tested first because the two index reads depend on it.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // Only digits may reach std::stoi below, which would otherwise throw on letters and accept
    // signs or spaces.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    const auto year = std::chrono::year(std::stoi(text.substr(0, 4)));
    const auto month = std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(5, 2))));
    const auto day = std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))));
    // ok() knows leap years: 2028-02-29 passes and 2027-02-29 does not.
    return std::chrono::year_month_day(year, month, day).ok();
  };
  if (date && !isDate(*date))
    return wrongArguments("the date must be a day of the calendar written YYYY-MM-DD, not " + *date, "setlist");
  try {
    const std::filesystem::path file = SetListStore::defaultPath();
    std::vector<Night> nights;
    // Without a file no store is opened and the list stays empty.
    if (std::filesystem::exists(file)) {
      SetListStore store(file);
      if (date) {
        nights = store.nightsOn(*date);
      } else if (auto last = store.lastNight()) {
        nights.push_back(std::move(*last));
      }
    }
    // Only text treats an empty list as a failure; the other formats still write their form of no
    // nights and succeed.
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
