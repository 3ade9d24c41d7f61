/*
 * Turns the outcome of an update check into a JSON object whose keys keep the order listed, with
 * empty texts and false flags written out too.
 */
#include "Models/UpdateInfo.h"

namespace tunewright::json {

nlohmann::ordered_json toJson(const UpdateInfo& info) {
  return nlohmann::ordered_json{{"current", info.current},
                                {"latest", info.latest},
                                {"updateAvailable", info.updateAvailable},
                                {"downloadUrl", info.downloadUrl},
                                {"releaseNotesUrl", info.releaseNotesUrl},
                                {"offline", info.offline}};
}

} // namespace tunewright::json
