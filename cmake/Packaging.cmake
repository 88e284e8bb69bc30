# "cpack -G DEB" in the build folder makes the Debian package. The library
# dependencies come from dpkg-shlibdeps; the rest are what the program loads
# at run time: Qt's Russian translations and the audio plugins. The package
# has no maintainer scripts: removing it leaves every player's data folder.
set(CPACK_PACKAGE_NAME tropinets)
set(CPACK_PACKAGE_VENDOR "Тропинец")
set(CPACK_PACKAGE_CONTACT "Тропинец <tropinets@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Карта лабиринтов игры «Лига Героев» со встроенным браузером")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 and Wayland platform plugins are only recommended by Qt's own
# packages; without them the window cannot open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_GENERATOR DEB)
include(CPack)
