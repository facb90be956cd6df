# What `cmake --install` puts beside the program for the desktop (the program itself, its
# desktop entry and document type are installed by src/app/area.cmake): the icons, the
# AppStream metainfo that software centres read, and the Debian package made from the same
# install through CPack (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)
set(quoril_linux_data ${CMAKE_SOURCE_DIR}/data/linux)

install(FILES ${quoril_linux_data}/icons/quoril.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN ITEMS 48 128 256)
  install(FILES ${quoril_linux_data}/icons/${size}x${size}/quoril.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The release line names the version this build reports and the day it was configured
# (SOURCE_DATE_EPOCH, when set, makes that day reproducible).
string(TIMESTAMP QUORIL_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${quoril_linux_data}/org.quoril.Quoril.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/share/metainfo/org.quoril.Quoril.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/metainfo/org.quoril.Quoril.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quoril)
set(CPACK_PACKAGE_VERSION ${QUORIL_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quoril developers")
set(CPACK_PACKAGE_CONTACT "The Quoril developers <releases@quoril.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Paint, draw vector artwork and animate")
set(CPACK_PACKAGE_DESCRIPTION "Quoril is a desktop program in which artists paint, draw vector artwork and animate: \
raster layers with brushes, editable vector paths, frame-by-frame animation with audio and multi-page books.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quoril.org")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps; the interface's fonts and the
# libraries loaded on first use (common/system_libraries) are looked up at run time, so they
# are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1-mesa-dri")
if(QUORIL_SYSTEM_LIBRARY_PACKAGES)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${QUORIL_SYSTEM_LIBRARY_PACKAGES}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk")
include(CPack)

# Software centres refuse metainfo that does not validate; the desktop entry is checked too
# where its validator is installed. Skipped without appstreamcli.
add_test(NAME appstream_metainfo_validates
         COMMAND sh -c "command -v appstreamcli >/dev/null || { echo 'skipped: needs appstreamcli'; exit 77; }
                        appstreamcli validate --no-net --explain \"$0\" || exit 1
                        if command -v desktop-file-validate >/dev/null; then desktop-file-validate \"$1\" || exit 1; fi"
                 ${CMAKE_BINARY_DIR}/share/metainfo/org.quoril.Quoril.metainfo.xml ${quoril_linux_data}/quoril.desktop)
set_tests_properties(appstream_metainfo_validates PROPERTIES SKIP_RETURN_CODE 77)
