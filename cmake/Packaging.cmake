# The Debian package "bangdan", made by CPack from the tree's install rules (scripts/package.sh):
# the programs under /usr/bin (each target's own install rule), the ticket template under
# /usr/share/bangdan/, the README and the operator's guide with its pictures under
# /usr/share/doc/bangdan/, the menu entry and its icon.

set(BANGDAN_GUIDE ${CMAKE_SOURCE_DIR}/docs/使用说明.md)
file(GLOB BANGDAN_GUIDE_PICTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/images/*.png)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${BANGDAN_GUIDE} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${BANGDAN_GUIDE_PICTURES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/images)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bangdan.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bangdan.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The same shared files under build/share/, laid out as installed, so that a program run from
# build/bin finds them the way the installed one does: relative to its own folder.
set(BANGDAN_STAGED_FILES)
function(bangdan_stage source destination)
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/${destination}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${CMAKE_BINARY_DIR}/${destination}
        DEPENDS ${source}
        VERBATIM)
    set(BANGDAN_STAGED_FILES ${BANGDAN_STAGED_FILES} ${CMAKE_BINARY_DIR}/${destination}
        PARENT_SCOPE)
endfunction()
bangdan_stage(${CMAKE_BINARY_DIR}/bangdanprint.bin ${CMAKE_INSTALL_DATADIR}/bangdan/bangdanprint.bin)
bangdan_stage(${BANGDAN_GUIDE} ${CMAKE_INSTALL_DOCDIR}/使用说明.md)
foreach(picture ${BANGDAN_GUIDE_PICTURES})
    get_filename_component(name ${picture} NAME)
    bangdan_stage(${picture} ${CMAKE_INSTALL_DOCDIR}/images/${name})
endforeach()
add_custom_target(bangdan-shared-files ALL DEPENDS ${BANGDAN_STAGED_FILES})
add_dependencies(bangdan-shared-files bangdan-ticket-template)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bangdan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weighbridge ticket register (磅单)")
set(CPACK_PACKAGE_DESCRIPTION
    "The register of weigh tickets of a truck weighbridge: weights read live from the scale \
indicator on a serial port, searches, printed tickets and PDF, Excel exports, statistics, \
backups, and several weighing stations on one PostgreSQL server. The user interface is Chinese.")
set(CPACK_PACKAGE_CONTACT "bangdan maintainers <bangdan@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link are found by dpkg-shlibdeps; these are loaded at run time:
# Qt's platform plugins (a window on the desktop), Qt's own Chinese texts for its standard
# dialogs, and a font with the Chinese characters.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei | fonts-droid-fallback")
include(CPack)
