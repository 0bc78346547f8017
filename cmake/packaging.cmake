# Installing and packaging beyond the programs themselves.
#
# The sample shop's data files (target sample-shop, built into <build>/shop)
# are installed for the desktop entry's "sample shop" action; cpack -G DEB
# then makes a Debian package of everything installed:
#
#   cmake --workflow --preset package       (build-release/molvaran_*.deb)
#
# or, in any build tree, cd BUILD_DIR && cpack -G DEB.
include(GNUInstallDirs)

set(molvaran_sample_tables tovar pizzeria mashine zakaz product zakaz_tovar)
set(molvaran_sample_files)
foreach(table ${molvaran_sample_tables})
  list(APPEND molvaran_sample_files ${CMAKE_BINARY_DIR}/shop/${table}.dat)
endforeach()
install(FILES ${molvaran_sample_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/molvaran/sample-shop)

set(CPACK_PACKAGE_NAME molvaran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Molvaran maintainers <maintainers@molvaran.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desk program of a pizza-delivery service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends line is the libraries the programs link, from dpkg-shlibdeps.
# That is all they need: Qt's platform plugins (xcb, offscreen) come with
# libqt6gui6, and a font comes with fontconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The Description field: the summary, then this text, whose lines CPack
# indents and whose empty line it marks as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
  "Molvaran is used by the operator who answers the phone: to take a
customer's order and have a free delivery vehicle assigned to it, to watch
the orders of the day with the minutes left until each is due, and to keep
the menu, the pizzerias, their products and the vehicles up to date. Its
windows are in Russian.

The package holds the program, its desktop entry and the sample shop, and
two tools: molvaran-data (the data files as CSV, and their check) and
molvaran-script (operator scripts played on the windows without a screen).")

include(CPack)
