# Run by CPack on the staged package before it is packed. The tree under
# /opt/ravelo keeps the places its programs look in, DAT/KQPARAM.INI and
# LOG/, as links to the conffile in /etc/ravelo and to /var/log/ravelo, which
# the package holds beside the tree. The programs are stripped as dh_strip
# strips them: CPack's own stripping leaves the compiler's .comment section.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
# With every component in one package, CPack stages them in one subfolder.
if(IS_DIRECTORY "${root}/ALL_COMPONENTS_IN_ONE")
  set(root "${root}/ALL_COMPONENTS_IN_ONE")
endif()
set(tree "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
foreach(path etc/ravelo/KQPARAM.INI var/log/ravelo)
  if(NOT EXISTS "${root}/${path}")
    message(FATAL_ERROR "the staged package lacks /${path}")
  endif()
endforeach()
file(REMOVE "${tree}/DAT/KQPARAM.INI")
file(CREATE_LINK /etc/ravelo/KQPARAM.INI "${tree}/DAT/KQPARAM.INI" SYMBOLIC)
# The tree's LOG/ is an empty folder as "cmake --install" makes it.
file(REMOVE_RECURSE "${tree}/LOG")
file(CREATE_LINK /var/log/ravelo "${tree}/LOG" SYMBOLIC)

file(GLOB programs "${tree}/bin/*")
foreach(program ${programs})
  file(READ "${program}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_RAVELO_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
