# Install rules and the Debian package.
#
#   cmake --install BUILD [--prefix PREFIX]   programs in bin/, manual pages in
#       share/man/man1, example networks and data in share/respred/examples,
#       the Snakemake workflow and the CWL descriptions in share/respred/workflow
#       and share/respred/cwl, the licence in share/doc/respred/copyright
#   cpack --config BUILD/CPackConfig.cmake    the Debian package (in BUILD)
#
# The predictor opens the weight files a list names relative to the working
# folder, so the installed list files are written at install time with the
# weight files' absolute installed names (after any --prefix).
include(GNUInstallDirs)

set(RESPRED_PROGRAMS respred respred-prep)
if(TARGET respred-train)
  list(APPEND RESPRED_PROGRAMS respred-train)
endif()
install(TARGETS ${RESPRED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: @PROJECT_VERSION@ in their title lines replaced by the
# project's version (build/man/PAGE), then compressed as Debian keeps them.
# Only the pages of the programs built are installed.
set(RESPRED_MAN_PAGES)
foreach(program ${RESPRED_PROGRAMS})
  set(page ${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/man/${page} > ${gz}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  list(APPEND RESPRED_MAN_PAGES ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${RESPRED_MAN_PAGES})
install(FILES ${RESPRED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Example networks and data; the list files are made by the script below.
set(RESPRED_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/respred/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${RESPRED_EXAMPLES_DIR}
        PATTERN "*.lst" EXCLUDE)
install(CODE "set(RESPRED_EXAMPLES_SOURCE \"${PROJECT_SOURCE_DIR}/examples\")
set(RESPRED_EXAMPLES_DIR \"${RESPRED_EXAMPLES_DIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_lists.cmake)

# The whole-proteome workflow and the CWL descriptions, as in the source tree
# (the Slurm profile's status.sh and the workflow's script stay executable).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/workflow/ DESTINATION ${CMAKE_INSTALL_DATADIR}/respred/workflow
        USE_SOURCE_PERMISSIONS
        PATTERN "__pycache__" EXCLUDE PATTERN ".snakemake" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/cwl/ DESTINATION ${CMAKE_INSTALL_DATADIR}/respred/cwl)

# The licence, and the credit of the data built into respred-prep, in
# Debian's machine-readable copyright format.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME respred)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "respred developers <respred@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "per-residue protein prediction with feed-forward networks")
set(CPACK_PACKAGE_DESCRIPTION "respred runs trained feed-forward networks, alone or as a weighted
ensemble, over every residue of protein sequences; respred-prep makes its
input from FASTA, PSSM and DSSP files and measures its accuracy;
respred-train trains networks and ensembles on labelled residues. Example
networks for three-state secondary structure are included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The list files hold the final prefix: install into a staging DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# gzip reads gzip input; compress input needs uncompress (ncompress).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gzip")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncompress")
include(CPack)
