# cmake --install: the program in bin/, the run-time modules in lib/orvin-rd/, the res files
# and the help page in share/orvin-rd/ (where the program looks for them from its own
# directory), with a desktop entry, an icon and the manual page.
set(ORVIN_MODULE_DIR lib/orvin-rd)
set(ORVIN_DATA_DIR share/orvin-rd)

install(TARGETS orvin-rd RUNTIME DESTINATION bin)
install(TARGETS imgdecmp cellcore LIBRARY DESTINATION ${ORVIN_MODULE_DIR})

file(GLOB orvin_res_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*.gif
     ${CMAKE_SOURCE_DIR}/res/*.htm ${CMAKE_SOURCE_DIR}/res/*.png)
install(FILES ${orvin_res_files} DESTINATION ${ORVIN_DATA_DIR})

install(FILES ${CMAKE_SOURCE_DIR}/dist/orvin-rd.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/dist/orvin-rd.1 DESTINATION share/man/man1)

# The icon is the program's own icon resource, written out at build time.
add_executable(orvin_make_icon ${CMAKE_SOURCE_DIR}/dist/make_icon.cpp)
target_link_libraries(orvin_make_icon PRIVATE orvin_platform_headless orvin_all)
set(orvin_icon ${CMAKE_BINARY_DIR}/dist/orvin-rd.png)
add_custom_command(OUTPUT ${orvin_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
  COMMAND orvin_make_icon ${orvin_icon}
  DEPENDS orvin_make_icon
  COMMENT "Writing the program icon")
add_custom_target(orvin_icon ALL DEPENDS ${orvin_icon})
install(FILES ${orvin_icon} DESTINATION share/icons/hicolor/32x32/apps)
