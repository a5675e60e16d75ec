# Optimised builds (and so the package) are hardened as Debian's own packages
# are: dpkg-buildflags with every hardening feature (stack protector,
# _FORTIFY_SOURCE, read-only relocations, immediate binding), plus stack-clash
# and control-flow protection, which bookworm's dpkg does not add yet. Debug
# builds stay as they are: _FORTIFY_SOURCE needs optimisation. The build type
# keeps choosing optimisation and debug information (dpkg's "-g -O2" are left
# out), so that the benchmarks' Release build stays at -O3.
#
# dpkg-buildflags also maps the source folder to "." in debug information
# and __FILE__; the build folder is mapped to "build" after it (the last
# matching map wins), so that two build folders of one source give the same
# programs.
option(RAVELO_HARDENING "Compile optimised builds with Debian's hardening flags (dpkg-buildflags)" ON)

if(RAVELO_HARDENING AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (dpkg-dev) is needed for the hardened build; "
                        "configure with -DRAVELO_HARDENING=OFF to build without it")
  endif()
  set(RAVELO_BUILDFLAGS_ENV
      DEB_BUILD_MAINT_OPTIONS=hardening=+all
      "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
      "DEB_CXXFLAGS_MAINT_APPEND=-fstack-clash-protection -fcf-protection -ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${RAVELO_BUILDFLAGS_ENV} ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE RAVELO_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # CMake has no separate preprocessor flags: they go with the compiler's.
  separate_arguments(RAVELO_HARDENING_COMPILE UNIX_COMMAND "${RAVELO_CPPFLAGS} ${RAVELO_CXXFLAGS}")
  separate_arguments(RAVELO_HARDENING_LINK UNIX_COMMAND "${RAVELO_LDFLAGS}")
  add_compile_options(${RAVELO_HARDENING_COMPILE})
  add_link_options(${RAVELO_HARDENING_LINK})
  message(STATUS "Hardened build: ${RAVELO_CPPFLAGS} ${RAVELO_CXXFLAGS} | ${RAVELO_LDFLAGS}")
endif()
