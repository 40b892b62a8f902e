# SPDX-License-Identifier: Apache-2.0
# build_config.h: what the configuration decides and the code needs, the version and where
# an installed program finds its files. The directories are relative to the program's own,
# so an install moved to another prefix as a whole still finds them.
set(ORVIN_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
# The modules lie in lib/orvin-rd/modules/: in lib/orvin-rd/, one level below lib/, cpack
# takes them for system libraries and has the package run ldconfig for them.
set(ORVIN_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/orvin-rd/modules)
set(ORVIN_DATA_DIR ${CMAKE_INSTALL_DATADIR}/orvin-rd)

# FULL_BINDIR to FULL_<dir>/orvin-rd, ending with '/'.
function(orvin_path_from_bindir out dir)
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE full)
  file(RELATIVE_PATH relative ${CMAKE_INSTALL_FULL_BINDIR} ${full})
  set(${out} "${relative}/" PARENT_SCOPE)
endfunction()
orvin_path_from_bindir(ORVIN_MODULES_FROM_BINDIR ${ORVIN_MODULE_DIR})
orvin_path_from_bindir(ORVIN_DATA_FROM_BINDIR ${ORVIN_DATA_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${ORVIN_GENERATED_DIR}/build_config.h @ONLY)
