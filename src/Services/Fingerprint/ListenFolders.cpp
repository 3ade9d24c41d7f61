/*
 * Collects the music folders listed in Mixxx's SQLite database, looked for in two places under the
 * home folder, and falls back to Music there when they yield none. Both databases contribute, in
 * that order.
 */
#include "Services/Fingerprint/ListenFolders.h"

#include "Services/NowPlaying/SQLiteReader.h"

#include <algorithm>
#include <exception>

namespace tunewright::ListenFolders {

std::vector<std::filesystem::path> defaults(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> folders;
  for (const char* database : {".mixxx/mixxxdb.sqlite", ".var/app/org.mixxx.Mixxx/.mixxx/mixxxdb.sqlite"}) {
    try {
      SQLiteReader::forEachRow(home / database, "SELECT directory FROM directories", {},
                               [&](const SQLiteReader::Row& row) {
                                 std::error_code error;
                                 const std::filesystem::path folder = row.text(0);
                                 // With an error code, is_directory answers false instead of
                                 // throwing, so an unplugged drive's folder is passed over. Paths
                                 // are compared as written: "/m" and "/m/" count as two.
                                 if (folder.is_absolute() && std::filesystem::is_directory(folder, error) &&
                                     std::find(folders.begin(), folders.end(), folder) == folders.end())
                                   folders.push_back(folder);
                               });
    } catch (const std::exception&) {
      // No library there, or not one we can read: the next place, then ~/Music.
    }
  }
  std::error_code error;
  if (folders.empty() && std::filesystem::is_directory(home / "Music", error)) folders.push_back(home / "Music");
  return folders;
}

} // namespace tunewright::ListenFolders
