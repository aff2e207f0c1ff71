# What gets installed, and the Debian package built from it (cpack -G DEB, or scripts/package).
include(GNUInstallDirs)

set(korvane_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(korvane_packaging_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${korvane_packaging_out})

install(TARGETS korvane korvane-console-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT korvane)
# Everything of ours is linked in statically and the rest is in the system's library paths: the
# $ORIGIN search path Qt's project setup adds has nothing to find.
set_target_properties(korvane korvane-console-sim PROPERTIES INSTALL_RPATH "")
install(FILES ${korvane_packaging}/korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvane)
install(FILES ${korvane_packaging}/icons/korvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT korvane)
foreach(size 16 32 48 64 128 256)
    install(FILES ${korvane_packaging}/icons/png/korvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME korvane.png COMPONENT korvane)
endforeach()

# Manual pages and the changelog go in compressed, as Debian wants them; -n keeps the bytes the
# same from build to build.
set(korvane_gzipped)
foreach(source man/korvane.1 man/korvane-console-sim.1 debian/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${korvane_packaging_out}/${name}.gz)
    add_custom_command(OUTPUT ${output}
                       COMMAND gzip -9 -n -c ${korvane_packaging}/${source} > ${output}
                       DEPENDS ${korvane_packaging}/${source} VERBATIM)
    list(APPEND korvane_gzipped ${output})
endforeach()
add_custom_target(korvane_packaging_files ALL DEPENDS ${korvane_gzipped})
install(FILES ${korvane_packaging_out}/korvane.1.gz ${korvane_packaging_out}/korvane-console-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvane)
install(FILES ${korvane_packaging}/debian/copyright ${korvane_packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvane COMPONENT korvane)

# The service's files belong to the system, not to a prefix: /etc/korvane holds the settings the
# unit names, and /lib/systemd/system is where Debian 12's packages put their units (what
# pkg-config's systemdsystemunitdir says there). Kept out of a plain `cmake --install`, which
# would otherwise write into the live /etc and /lib; the package asks for them by name below.
install(FILES ${korvane_packaging}/config.json DESTINATION /etc/korvane
        COMPONENT korvane_system EXCLUDE_FROM_ALL)
install(FILES ${korvane_packaging}/systemd/korvane.service DESTINATION /lib/systemd/system
        COMPONENT korvane_system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@example.org>")
set(CPACK_PACKAGE_VENDOR "Korvane developers")
# Staged with DESTDIR and /usr as the prefix, whatever prefix the build tree was configured
# with, so the absolute /etc and /lib paths above land inside the package too.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};Korvane;korvane;/" "${PROJECT_BINARY_DIR};Korvane;korvane_system;/")
set(CPACK_STRIP_FILES ON)
# A cross build is packaged for its target. dpkg-shlibdeps needs no telling: it takes the
# libraries of the programs' own machine (/usr/lib/aarch64-linux-gnu, from the arm64 packages).
if(CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
        message(FATAL_ERROR "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The postinst creates the service's user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# The window's labels are Chinese; Qt's own buttons and dialogs follow the system's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bridge from a basketball timing console to broadcast graphics
Korvane sits beside a basketball game's timing console during a live
broadcast. It reads the console's frames over a serial line, decodes the
game clock and the shot clock, and publishes them for graphics and caption
software: as a data file (XML, CSV, TXT or JSON) rewritten on every frame,
and as JSON from a small HTTP service (/api/time).

It runs as a window for the operator, or headless as the korvane systemd
service with its settings in /etc/korvane/config.json. The package also
holds korvane-console-sim, which plays a running game on a pseudo-terminal
so that the bridge can be tried without a console.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${korvane_packaging}/debian/conffiles ${korvane_packaging}/debian/postinst
    ${korvane_packaging}/debian/prerm ${korvane_packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
