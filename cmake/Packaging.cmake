# `cpack -G DEB` in a configured build folder makes tunewright_VERSION_ARCH.deb.
set(TUNEWRIGHT_PACKAGE_MAINTAINER "The Tunewright developers <developers@tunewright.app>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunewright)
set(CPACK_PACKAGE_VENDOR "The Tunewright developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Then as Debian strips (dh_strip): without the .comment and .note sections.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPackaged.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TUNEWRIGHT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the linked programs; the tools it runs are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libchromaprint1 is loaded when fingerprinting starts, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps, lsof, libchromaprint1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion for DJs: the track on air and what to play next")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tunewright finds out which track is on air in Mixxx, rekordbox, djay Pro,
VirtualDJ, Serato, Spotify or any media player of the desktop session, and
shows it with its BPM and key in Camelot notation. It can record the playing
audio with ffmpeg and analyse its tempo, key and loudness with its own
analyser, tunewright-analyzer (or with Essentia's extractor where that is
installed), and asks a language model for ranked next-track recommendations
that fit harmonically and in tempo.
.
Everything is shown in one small always-on-top window that shrinks to a
draggable bubble; command-line tools serve scripts and streaming overlays.")

include(CPack)
