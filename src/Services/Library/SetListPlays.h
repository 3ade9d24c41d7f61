#pragma once

#include "Services/Library/PlayedTracks.h"
#include "Services/SetList/SetListStore.h"

#include <memory>

namespace tunewright {

/// The tracks `store` recorded since a moment, for the library's picks to
/// leave out; a null store has none. Same thread as the store.
PlayedTracks playedOnSetList(std::shared_ptr<SetListStore> store);

} // namespace tunewright
