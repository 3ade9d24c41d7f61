# What a desktop installation holds besides the program: the page, the desktop
# entry, the AppStream metainfo, the icon, the man page, shell completions and
# the copyright file.
set(TUNEWRIGHT_APP_ID app.tunewright.Tunewright)

install(DIRECTORY resources/Web resources/Overlay DESTINATION ${CMAKE_INSTALL_DATADIR}/tunewright)
install(FILES resources/${TUNEWRIGHT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${TUNEWRIGHT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/icons/tunewright.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TUNEWRIGHT_APP_ID}.svg)
# The same drawing at the sizes icon themes look for (made from the SVG with GdkPixbuf).
foreach(_size 32 64 128 256 512)
  install(FILES resources/icons/tunewright-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME ${TUNEWRIGHT_APP_ID}.png)
endforeach()
# The window's own icon, found beside the page when no icon theme holds it.
install(FILES resources/icons/tunewright-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/tunewright/icons)

# The man pages, and the Debian changelog, compressed as Debian keeps them (no
# time stamp, so the package builds the same twice).
set(_compressed)
foreach(_page tunewright tunewright-analyzer)
  configure_file(resources/man/${_page}.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1 @ONLY)
  list(APPEND _compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(resources/debian/changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog COPYONLY)
list(APPEND _compressed ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tunewright)
foreach(_file IN LISTS _compressed)
  string(REGEX REPLACE "[.]gz$" "" _plain ${_file})
  add_custom_command(OUTPUT ${_file} COMMAND gzip -9nf -k ${_plain} DEPENDS ${_plain})
endforeach()
add_custom_target(tunewright_man ALL DEPENDS ${_compressed})

install(FILES resources/completions/tunewright.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tunewright)
install(FILES resources/completions/_tunewright DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES resources/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tunewright)
# The page's HTML files are the program's interface, not documentation.
install(FILES resources/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tunewright)
