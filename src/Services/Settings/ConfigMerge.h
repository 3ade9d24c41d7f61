#pragma once

#include "Models/AppConfig.h"

namespace tunewright {

/// The record to save when the settings file may have changed since it was
/// read: a three-way merge per field. `base` is the record as it was last read
/// or written, `ours` the record being saved, `theirs` the file's record now.
/// A field `ours` changed from `base` keeps `ours`' value (so of two changes of
/// one field, ours wins); any other field takes `theirs`'. The window frame
/// counts as one field; every other nested record is merged member by member.
AppConfig mergeSettings(const AppConfig& base, const AppConfig& ours, const AppConfig& theirs);

} // namespace tunewright
