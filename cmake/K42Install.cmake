# What `cmake --install` lays out: the programs in bin/, and under share/k42/ the data a new working folder
# is made from (language files, Ecod.dat, the manual, the Firmware folder's note, a commented Config.ini),
# plus the desktop entries, icons, AppStream metadata, man pages, bash completion and the licence.
include(GNUInstallDirs)

set(K42_DATA_DIR ${CMAKE_INSTALL_DATADIR}/k42)

set(K42_INSTALLED_PROGRAMS)
foreach(program K42 Reflasher k42ctl ecusim obdsim fwgenc)
    if(TARGET ${program})
        list(APPEND K42_INSTALLED_PROGRAMS ${program})
    endif()
endforeach()
install(TARGETS ${K42_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/workdir/Lang DESTINATION ${K42_DATA_DIR} FILES_MATCHING PATTERN "*.lng")
install(FILES ${PROJECT_SOURCE_DIR}/demo/workdir/Ecod.dat ${PROJECT_SOURCE_DIR}/packaging/workdir/Config.ini
        DESTINATION ${K42_DATA_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/workdir/Firmware DESTINATION ${K42_DATA_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/manual/ DESTINATION ${K42_DATA_DIR}/Docs)
# The file dialogs open in ConfigData, so a new working folder has it from the start.
install(DIRECTORY DESTINATION ${K42_DATA_DIR}/ConfigData)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.vantor.K42.desktop ${PROJECT_SOURCE_DIR}/packaging/com.vantor.Reflasher.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.vantor.K42.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/k42-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME k42.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/k42.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/k42ctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME k42ctl)

# Man pages and the changelog go in compressed, as Debian's policy wants them (gzip -n: no name or time
# stamp, so the package's content does not change from build to build).
find_program(K42_GZIP gzip)
set(K42_COMPRESSED)
foreach(source packaging/man/K42.1 packaging/man/Reflasher.1 packaging/man/k42ctl.1 packaging/man/ecusim.1
               packaging/man/obdsim.1 packaging/man/fwgenc.1
               packaging/debian/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND ${K42_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${output}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
    list(APPEND K42_COMPRESSED ${output})
endforeach()
add_custom_target(k42_compressed_docs ALL DEPENDS ${K42_COMPRESSED})
install(FILES ${CMAKE_BINARY_DIR}/packaging/K42.1.gz ${CMAKE_BINARY_DIR}/packaging/Reflasher.1.gz
              ${CMAKE_BINARY_DIR}/packaging/k42ctl.1.gz ${CMAKE_BINARY_DIR}/packaging/ecusim.1.gz
              ${CMAKE_BINARY_DIR}/packaging/obdsim.1.gz ${CMAKE_BINARY_DIR}/packaging/fwgenc.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME k42)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/k42)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${K42_DATA_DIR})

# The Debian package: k42_<version>_amd64.deb, its dependencies taken from the programs' libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME k42)
set(CPACK_PACKAGE_VENDOR Vantor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "K42 developers <k42@vantor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for sequential LPG/CNG gas-injection ECUs")
# The long description under the summary line; CPack indents it and marks the empty line as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "K42 sets up a sequential gas-injection ECU over a serial line: it finds the
ECU on any port, unlocks it, shows its live values, edits its parameters,
MAP and temperature correction tables, runs the automatic calibration, saves
and loads configuration files and switches between petrol and gas.

Reflasher updates the ECU's firmware through its bootloader; k42ctl does the
configurator's work from scripts; ecusim and obdsim simulate an ECU and an
ELM327 OBD-II adapter on pseudo-terminals.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.vantor.example/k42")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
