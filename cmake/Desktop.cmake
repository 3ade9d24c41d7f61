# What a desktop installation holds besides the program: the page, the desktop
# entry, the AppStream metainfo, the icon, the man page, shell completions and
# the copyright file.
set(TUNEWRIGHT_APP_ID app.tunewright.Tunewright)

install(DIRECTORY resources/Web resources/Overlay DESTINATION ${CMAKE_INSTALL_DATADIR}/tunewright)
install(FILES resources/${TUNEWRIGHT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${TUNEWRIGHT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/icons/tunewright.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TUNEWRIGHT_APP_ID}.svg)
install(FILES resources/icons/tunewright-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME ${TUNEWRIGHT_APP_ID}.png)
# The window's own icon, found beside the page when no icon theme holds it.
install(FILES resources/icons/tunewright-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/tunewright/icons)

# The man page, compressed as Debian keeps them (no time stamp, so the package builds the same twice).
configure_file(resources/man/tunewright.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/tunewright.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/tunewright.1.gz
                   COMMAND gzip -9nf -k ${CMAKE_CURRENT_BINARY_DIR}/man/tunewright.1
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/tunewright.1)
add_custom_target(tunewright_man ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/tunewright.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/tunewright.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES resources/completions/tunewright.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tunewright)
install(FILES resources/completions/_tunewright DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tunewright)
