# Run by CPack on the finished package. CPack writes the mode of each member
# of the package's ar container from its own temporary file, so that it would
# follow the packager's umask (100664 under umask 002); dpkg-deb always writes
# 100644, and so does this, for the same package from every build.
foreach(deb ${CPACK_PACKAGE_FILES})
  file(SIZE "${deb}" size)
  # After the "!<arch>\n" magic, each member is a 60-byte header (the mode at
  # 40, the size at 48) and its data, padded to an even length.
  set(offset 8)
  while(offset LESS size)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_at "${offset} + 40")
    execute_process(
      COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=\"$2\" conv=notrunc status=none" sh "${deb}" ${mode_at}
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
