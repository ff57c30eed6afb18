# The Debian package: the programs, the desktop entry, the service unit.
include(GNUInstallDirs)
install(TARGETS PackMon packmon-convert packmon-sim packmon-log packmon-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/packmon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/packmon-log@.service DESTINATION lib/systemd/system)
# Opt-in: linked into /etc/udev/rules.d by the user who wants it (README).
install(FILES packaging/60-packmon-autostart.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/packmon/udev)
install(FILES packaging/packmon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES examples/Sample.PackMonComms README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/user-guide.md docs/architecture.md docs/performance.md docs/packmon-windows.png
  docs/web-dashboard.png docs/pack-history.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME packmon)
set(CPACK_PACKAGE_VENDOR "PackMon developers")
set(CPACK_PACKAGE_CONTACT "PackMon developers <packmon@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# The dependencies are the runtime packages of the libraries it links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PACKMON_CROSS_DEB_ARCH})
endif()
include(CPack)
