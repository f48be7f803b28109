# Install rules and the Debian package.
#
#   cmake --install BUILD [--prefix PREFIX]   programs in bin/, manual pages in
#       share/man/man1, example networks and data in share/respred/examples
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

# Manual pages, compressed as Debian keeps them.
set(RESPRED_MAN_PAGES)
foreach(page respred.1 respred-prep.1 respred-train.1)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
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

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME respred)
set(CPACK_PACKAGE_VERSION 0.1.0)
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
