# What `cmake --install` puts in place and how `cpack -G DEB` packs it: both programs,
# the desktop entry (offered for ZIP files and folders), the icon as SVG and PNG
# sizes, a man page per program and the guide the window's Help shows.
include(GNUInstallDirs)

install(TARGETS morvalen-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET morvalen)
  install(TARGETS morvalen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/morvalen.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/morvalen.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor FILES_MATCHING PATTERN "*.png")
  install(FILES ${PROJECT_SOURCE_DIR}/data/man/morvalen.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/data/man/morvalen-cli.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/help.txt ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvalen)

set(CPACK_PACKAGE_NAME morvalen)
set(CPACK_PACKAGE_VENDOR "Morvalen")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop ZIP archiver that times each operation")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvalen makes a ZIP archive of a folder or extracts an archive into a folder, in the\n"
    "main thread or on worker threads, and reports how long each operation took. It also\n"
    "lists archives and folder trees, and can hold memory to test under memory load.\n"
    "morvalen-cli drives the same engine from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morvalen developers <morvalen@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link come from dpkg-shlibdeps; what Qt loads at
# run time (the platform plugins) and a font for the window are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET morvalen)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core | fonts-freefont-ttf")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, desktop-file-utils")
endif()
include(CPack)
