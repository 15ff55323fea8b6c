# What an installed Kelvo carries besides the programs: the manual pages and
# the changelog (debian/changelog) gzipped as Debian has them, the
# machine-readable copyright (debian/copyright) and the README; and the
# tarball CPack makes of it.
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

# A Debian source package's build (debian/rules) turns this off: debhelper
# installs the copyright and the changelog itself.
option(KELVO_INSTALL_PACKAGE_DOCS "Install the copyright and the changelog" ON)
install(FILES ${kelvo_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(KELVO_INSTALL_PACKAGE_DOCS)
  install(FILES debian/copyright ${kelvo_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# For other systems than Debian, CPack makes a tarball of the installed tree,
# stripped, the C++ runtime linked in; the one .deb is the Debian build's.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_FILE_NAME
    "kelvo-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_CONTACT "Kelvo developers <kelvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-screen summary of a ZIP archive")
set(CPACK_STRIP_FILES ON)
include(CPack)
