# What `cmake --install` puts in place and how `cpack -G DEB` packs it: both programs,
# the desktop entry (offered for ZIP archives), the icon as SVG and PNG sizes, a man
# page per program, the guide the window's Help shows, the copyright and changelog.
# The package is meant to be made from a Release build (scripts/package.sh); its
# binaries are stripped and their debug symbols go to a separate -dbgsym package.
include(GNUInstallDirs)

set(MORVALEN_DEBIAN_MAINTAINER "Morvalen developers <dev@morvalen.org>")

# Man pages and the changelog are installed compressed, as Debian has them;
# gzip -n leaves out the name and time, so the package is reproducible.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(packdir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${packdir}/changelog @ONLY)
set(manpages morvalen-cli.1)
if(TARGET morvalen)
  list(APPEND manpages morvalen.1)
endif()
set(gzipped)
foreach(page IN LISTS manpages)
  add_custom_command(OUTPUT ${packdir}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/man/${page} ${packdir}/${page}
    COMMAND ${GZIP_PROGRAM} -9nf ${packdir}/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/man/${page} VERBATIM)
  list(APPEND gzipped ${packdir}/${page}.gz)
endforeach()
# The version has no Debian revision, so the package is native: its Debian changelog
# is named changelog.gz.
add_custom_command(OUTPUT ${packdir}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${packdir}/changelog ${packdir}/doc/changelog
  COMMAND ${GZIP_PROGRAM} -9nf ${packdir}/doc/changelog
  DEPENDS ${packdir}/changelog VERBATIM)
add_custom_target(morvalen_packagefiles ALL DEPENDS ${gzipped} ${packdir}/doc/changelog.gz)

install(TARGETS morvalen-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET morvalen)
  install(TARGETS morvalen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/morvalen.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/morvalen.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor FILES_MATCHING PATTERN "*.png")
endif()
install(FILES ${gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/help.txt ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/data/copyright ${packdir}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvalen)

set(CPACK_PACKAGE_NAME morvalen)
set(CPACK_PACKAGE_VENDOR "Morvalen")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MORVALEN_DEBIAN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop ZIP archiver that times each operation")
# One string: a CMake list would join the lines with ";".
set(CPACK_PACKAGE_DESCRIPTION "\
Morvalen makes a ZIP archive of a folder or extracts an archive into a folder,
in the main thread or on worker threads, and reports how long each operation
took. It also lists archives and folder trees, and can hold memory to test
under memory load.
.
The package holds the Qt desktop program morvalen and morvalen-cli, which
drives the same engine from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MORVALEN_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Strips the programs and puts their symbols into morvalen-dbgsym (a .ddeb).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The shared libraries the programs link come from dpkg-shlibdeps; what Qt loads at
# run time (the platform plugins) and a font for the window are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET morvalen)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core | fonts-freefont-ttf")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, desktop-file-utils")
endif()
include(CPack)
