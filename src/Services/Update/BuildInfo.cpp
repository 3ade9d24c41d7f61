/*
 * Turns the version and date that the build stamps into strings made on the first call and handed
 * out by reference afterwards; a build without a date falls back to the clock.
 */
#include "Services/Update/BuildInfo.h"

#include "BuildConfig.h"

#include <cstdio>
#include <ctime>

#ifndef TUNEWRIGHT_VERSION
#define TUNEWRIGHT_VERSION "1.0.0"
#endif
#ifndef TUNEWRIGHT_BUILD_DATE
#define TUNEWRIGHT_BUILD_DATE ""
#endif

namespace tunewright::BuildInfo {

const std::string& version() {
  static const std::string value = TUNEWRIGHT_VERSION;
  return value;
}

const std::string& buildDate() {
  static const std::string value = buildDateOr(TUNEWRIGHT_BUILD_DATE, std::chrono::system_clock::now());
  return value;
}

std::string buildDateOr(std::string_view stamped, std::chrono::system_clock::time_point now) {
  if (!stamped.empty()) return std::string(stamped);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // tm counts years from 1900 and months from 0: 126, 11, 18 prints as 2026-12-18.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

} // namespace tunewright::BuildInfo
