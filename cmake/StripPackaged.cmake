# CPack runs this on the staged package before it packs it: the programs lose
# the .comment and .note sections, as Debian's own packages do (dh_strip).
# CPACK_STRIP_FILES has already taken the debug information.
find_program(_strip NAMES strip REQUIRED)
file(GLOB_RECURSE _programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER _programs INCLUDE REGEX "/usr/(bin|libexec)/")
foreach(_program IN LISTS _programs)
  execute_process(COMMAND ${_strip} --remove-section=.comment --remove-section=.note ${_program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
