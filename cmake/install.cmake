# SPDX-License-Identifier: Apache-2.0
# cmake --install, in the GNU directories (GNUInstallDirs): the program in BINDIR, its
# run-time modules in LIBDIR/orvin-rd/modules/, the res files and the help page in
# DATADIR/orvin-rd/ (the program finds both from its own directory, see build_config.cmake),
# with a desktop entry, AppStream metainfo, icons, the manual page and the documentation.
install(TARGETS orvin-rd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS imgdecmp cellcore LIBRARY DESTINATION ${ORVIN_MODULE_DIR})

file(GLOB orvin_res_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*.gif
     ${CMAKE_SOURCE_DIR}/res/*.htm ${CMAKE_SOURCE_DIR}/res/*.png)
install(FILES ${orvin_res_files} DESTINATION ${ORVIN_DATA_DIR})

set(orvin_dist ${CMAKE_BINARY_DIR}/dist)
install(FILES ${CMAKE_SOURCE_DIR}/dist/orvin-rd.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The manual page and the metainfo carry the version and date of project().
configure_file(${CMAKE_SOURCE_DIR}/dist/orvin-rd.1.in ${orvin_dist}/orvin-rd.1 @ONLY)
set(orvin_metainfo ${orvin_dist}/${ORVIN_APPSTREAM_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/dist/orvin-rd.metainfo.xml.in ${orvin_metainfo} @ONLY)
install(FILES ${orvin_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Compressed as a distribution ships them: gzip -n leaves out the name and time, so the same
# sources give the same bytes.
find_program(ORVIN_GZIP gzip REQUIRED)
function(orvin_gzipped source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ORVIN_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
endfunction()
orvin_gzipped(${orvin_dist}/orvin-rd.1 ${orvin_dist}/orvin-rd.1.gz)
install(FILES ${orvin_dist}/orvin-rd.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The icons are the program's own icon resource, written out at build time in the hicolor
# layout: PNGs with alpha at each theme size and an SVG.
add_executable(orvin_make_icon ${CMAKE_SOURCE_DIR}/dist/make_icon.cpp)
target_link_libraries(orvin_make_icon PRIVATE orvin_platform_headless orvin_all)
set(orvin_icons ${orvin_dist}/hicolor)
set(orvin_icon_sizes 16 32 48 64 128 256)
string(REPLACE ";" " " orvin_icon_sizes_text "${orvin_icon_sizes}")
set(orvin_icon_files ${orvin_icons}/scalable/apps/orvin-rd.svg)
foreach(size ${orvin_icon_sizes})
  list(APPEND orvin_icon_files ${orvin_icons}/${size}x${size}/apps/orvin-rd.png)
endforeach()
add_custom_command(OUTPUT ${orvin_icon_files}
  COMMAND orvin_make_icon ${orvin_icons} ${orvin_icon_sizes}
  DEPENDS orvin_make_icon
  COMMENT "Writing the program icons")

# The changelog in Debian's form, which a package carries beside the copyright.
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${orvin_dist}/changelog @ONLY)
orvin_gzipped(${orvin_dist}/changelog ${orvin_dist}/changelog.gz)

add_custom_target(orvin_dist_files ALL DEPENDS ${orvin_icon_files} ${orvin_dist}/orvin-rd.1.gz
                  ${orvin_dist}/changelog.gz)
install(FILES ${orvin_icons}/scalable/apps/orvin-rd.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${orvin_icon_sizes})
  install(FILES ${orvin_icons}/${size}x${size}/apps/orvin-rd.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${orvin_dist}/changelog.gz
        ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/NEWS.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Where the install puts each kind of file, for the install and package tests.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install_layout.sh @ONLY CONTENT [[
# Written by cmake/install.cmake: the configured install layout, relative to the prefix.
version=@PROJECT_VERSION@
release_date=@ORVIN_RELEASE_DATE@
bindir=@CMAKE_INSTALL_BINDIR@
moduledir=@ORVIN_MODULE_DIR@
datadir=@ORVIN_DATA_DIR@
sharedir=@CMAKE_INSTALL_DATADIR@
mandir=@CMAKE_INSTALL_MANDIR@
docdir=@CMAKE_INSTALL_DOCDIR@
metainfo=@CMAKE_INSTALL_DATADIR@/metainfo/@ORVIN_APPSTREAM_ID@.metainfo.xml
icon_sizes="@orvin_icon_sizes_text@"
sanitize=@ORVIN_SANITIZE@
tsan=@ORVIN_TSAN@
]])
