# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on (stack protector, _FORTIFY_SOURCE, format checks, RELRO and
# BIND_NOW), so the programs we package carry what Debian's own packages do.
# The build type keeps its say over optimisation and debug information, and
# the sanitizer and fuzzing builds, which bring checks of their own, go without.
option(TUNEWRIGHT_HARDENING "Build with Debian's hardening flags (from dpkg-buildflags)" ON)
find_program(TUNEWRIGHT_DPKG_BUILDFLAGS dpkg-buildflags)

if(TUNEWRIGHT_HARDENING AND NOT TUNEWRIGHT_SANITIZE AND NOT TUNEWRIGHT_BUILD_FUZZERS)
  if(NOT TUNEWRIGHT_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without Debian's hardening flags")
    return()
  endif()
  # Words of one dpkg-buildflags variable without -g and -O, which the build type decides.
  function(tunewright_buildflags variable out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TUNEWRIGHT_DPKG_BUILDFLAGS} --get ${variable}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  tunewright_buildflags(CXXFLAGS _hardening_compile)
  tunewright_buildflags(CPPFLAGS _hardening_preprocess)
  tunewright_buildflags(LDFLAGS _hardening_link)
  add_compile_options(${_hardening_compile})
  # _FORTIFY_SOURCE works only where the compiler optimises (glibc warns otherwise).
  foreach(_flag IN LISTS _hardening_preprocess)
    if(_flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${_flag}>)
    else()
      add_compile_options(${_flag})
    endif()
  endforeach()
  add_link_options(${_hardening_link})
endif()
