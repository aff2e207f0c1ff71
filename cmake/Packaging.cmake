# What gets installed, and the Debian package built from it (cpack -G DEB, or scripts/package).
include(GNUInstallDirs)

set(korvane_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(korvane_gzipped_dir ${PROJECT_BINARY_DIR}/gzipped)

install(TARGETS korvane korvane-console-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT korvane)
# Everything of ours is linked in statically and the rest is in the system's library paths: the
# $ORIGIN search path Qt's project setup adds has nothing to find.
set_target_properties(korvane korvane-console-sim PROPERTIES INSTALL_RPATH "")
install(FILES ${korvane_packaging}/korvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvane)
# The desktop entry starts the window through it, in the user's own data folder.
install(PROGRAMS ${korvane_packaging}/korvane-desktop
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/korvane COMPONENT korvane)
install(FILES ${korvane_packaging}/icons/korvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT korvane)
foreach(size 16 32 48 64 128 256)
    install(FILES ${korvane_packaging}/icons/png/korvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME korvane.png COMPONENT korvane)
endforeach()

# Manual pages, the changelog and the text documents go in compressed, as Debian wants them;
# -n keeps the bytes the same from build to build. Each keeps its path below the source folder.
set(korvane_gzipped)
foreach(source packaging/man/korvane.1 packaging/man/korvane-console-sim.1
               packaging/debian/changelog README.md docs/capture-format.md docs/architecture.md
               docs/glossary.md tools/README.md)
    set(output ${korvane_gzipped_dir}/${source}.gz)
    get_filename_component(output_dir ${output} DIRECTORY)
    file(MAKE_DIRECTORY ${output_dir})
    add_custom_command(OUTPUT ${output}
                       COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${output}
                       DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
    list(APPEND korvane_gzipped ${output})
endforeach()
add_custom_target(korvane_packaging_files ALL DEPENDS ${korvane_gzipped})
install(FILES ${korvane_gzipped_dir}/packaging/man/korvane.1.gz
              ${korvane_gzipped_dir}/packaging/man/korvane-console-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvane)

# The README, as the manual pages point to it, with what it links for someone running the
# installed program: the pictures it shows, the recording format and its sample, the
# simulator's guide, the drawing of a frame's way. Those about building and measuring it
# (benchmarks, fuzzing, the Windows build) stay with the source.
set(korvane_doc ${CMAKE_INSTALL_DATADIR}/doc/korvane)
install(FILES ${korvane_packaging}/debian/copyright
              ${korvane_gzipped_dir}/packaging/debian/changelog.gz
              ${korvane_gzipped_dir}/README.md.gz
        DESTINATION ${korvane_doc} COMPONENT korvane)
install(FILES ${korvane_gzipped_dir}/docs/capture-format.md.gz
              ${korvane_gzipped_dir}/docs/architecture.md.gz
              ${korvane_gzipped_dir}/docs/glossary.md.gz
              ${PROJECT_SOURCE_DIR}/docs/sample-capture.kcap ${PROJECT_SOURCE_DIR}/docs/window.png
              ${PROJECT_SOURCE_DIR}/docs/window-scrolled.png ${PROJECT_SOURCE_DIR}/docs/overlay.png
              ${PROJECT_SOURCE_DIR}/docs/console-running.png
              ${PROJECT_SOURCE_DIR}/docs/console-pulled-port.png
              ${PROJECT_SOURCE_DIR}/docs/console-settings.png
        DESTINATION ${korvane_doc}/docs COMPONENT korvane)
# The window and its dialogs in English.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/en/ DESTINATION ${korvane_doc}/docs/en
        COMPONENT korvane FILES_MATCHING PATTERN "*.png")
install(FILES ${korvane_gzipped_dir}/tools/README.md.gz
        DESTINATION ${korvane_doc}/tools COMPONENT korvane)

# The service's files belong to the system, not to a prefix: /etc/korvane holds the settings the
# unit names, and /lib/systemd/system is where Debian 12's packages put their units (what
# pkg-config's systemdsystemunitdir says there). Kept out of a plain `cmake --install`, which
# would otherwise write into the live /etc and /lib; the package asks for them by name below.
install(FILES ${korvane_packaging}/config.json DESTINATION /etc/korvane
        COMPONENT korvane_system EXCLUDE_FROM_ALL)
install(FILES ${korvane_packaging}/systemd/korvane.service
              ${korvane_packaging}/systemd/korvane@.service
        DESTINATION /lib/systemd/system COMPONENT korvane_system EXCLUDE_FROM_ALL)
# The one service and the service per court run and are confined alike: one file, read by both
# as a drop-in.
foreach(unit korvane.service korvane@.service)
    install(FILES ${korvane_packaging}/systemd/korvane-common.conf
            DESTINATION /lib/systemd/system/${unit}.d COMPONENT korvane_system EXCLUDE_FROM_ALL)
endforeach()

# What the install rules take from the build tree, and all scripts/package builds: the tests and
# benchmarks are left out. (cpack builds nothing itself: Ninja has no preinstall step.)
add_custom_target(korvane_installed DEPENDS korvane korvane-console-sim korvane_packaging_files)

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
game clock and the shot clock, and publishes every reading for graphics and
caption software:
 - as a data file (XML, CSV, TXT or JSON) rewritten on every frame;
 - from a small HTTP service: the times as JSON to poll (/api/time,
   /api/clock), a Server-Sent Events stream (/api/events), a ready
   transparent overlay page for browser sources (/overlay), and its health
   and Prometheus metrics (/api/status, /metrics);
 - to an MQTT broker, under a topic prefix per court;
 - straight into title engines: vMix, CasparCG, OBS Studio, fixed-width
   TCP and UDP receivers, and HTTP endpoints.
It holds the last good clock rather than publish one it cannot prove, and
can record what the console sends, to replay or decode it later.

It runs as a window for the operator, or headless as a systemd service:
korvane with its settings in /etc/korvane/config.json, or korvane@COURT,
one per court on the same machine, each with /etc/korvane/COURT.json. The
package also holds korvane-console-sim, which plays a running game on a
pseudo-terminal so that the bridge can be tried without a console.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${korvane_packaging}/debian/conffiles ${korvane_packaging}/debian/postinst
    ${korvane_packaging}/debian/prerm ${korvane_packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
