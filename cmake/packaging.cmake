# What the Debian package that CPack makes carries besides the programs: the
# manual pages and the changelog (debian/changelog) gzipped as Debian has
# them, the machine-readable copyright (debian/copyright), and the package's
# description.
set(kelvo_docs ${CMAKE_BINARY_DIR}/packaging)

# The manual pages carry the project's version, which is set there only.
set(kelvo_pages)
foreach(page kelvo.1 kelvo-pkzip.1 kelvo-batch.1)
  configure_file(man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND kelvo_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
configure_file(debian/changelog ${kelvo_docs}/changelog COPYONLY)
# -9n: the smallest file, and no name or time in it, so the same tree makes the same bytes.
add_custom_command(OUTPUT ${kelvo_pages} ${kelvo_docs}/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/man/kelvo.1 ${CMAKE_BINARY_DIR}/man/kelvo-pkzip.1
                     ${CMAKE_BINARY_DIR}/man/kelvo-batch.1 ${kelvo_docs}/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/man/kelvo.1 ${CMAKE_BINARY_DIR}/man/kelvo-pkzip.1
          ${CMAKE_BINARY_DIR}/man/kelvo-batch.1 ${kelvo_docs}/changelog
  COMMENT "Compressing the manual pages and the changelog")
add_custom_target(kelvo_docs ALL DEPENDS ${kelvo_pages} ${kelvo_docs}/changelog.gz)

# A Debian source package's build (debian/rules) turns the last two off:
# debhelper installs the copyright and the changelog, and strips the programs
# itself, keeping their debugging symbols for the -dbgsym package.
option(KELVO_INSTALL_PACKAGE_DOCS "Install the copyright and the changelog" ON)
option(KELVO_STRIP_ON_INSTALL "Strip the programs as they are installed" ON)
install(FILES ${kelvo_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(KELVO_INSTALL_PACKAGE_DOCS)
  install(FILES debian/copyright ${kelvo_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# Installed stripped, as Debian's packages are, and without .comment: the
# compiler version each object file notes there is of no use in a package.
if(KELVO_STRIP_ON_INSTALL)
  install(CODE "foreach(program kelvo kelvo-pkzip kelvo-batch)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_CONTACT "Kelvo developers <kelvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-screen summary of a ZIP archive")
# CPack puts the summary first and indents the text, an empty line becoming " .".
set(CPACK_PACKAGE_DESCRIPTION "Kelvo prints a short, coloured summary of a ZIP archive: the version of the
program that created it, the total uncompressed size, and whether a volume
label, directory entries, entries of maximum compression or a FILE_ID.DIZ
are stored.

It is made for people who look at archives by hand and for scripts, such as
upload checks and batch jobs, that run it on many archives, old, odd or
hostile ones among them: the output is exact to the byte, a failure always
ends with a non-zero exit status, and no file name reaches a terminal as a
control sequence.

The package also holds kelvo-batch, which summarises thousands of archives
in one run, with a progress line, a tally and a JSON line for each, and
kelvo-pkzip, the lister Kelvo reads archives through, which writes a
technical listing of a ZIP archive by itself.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
