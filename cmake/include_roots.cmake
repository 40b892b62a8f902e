# SPDX-License-Identifier: Apache-2.0
# Sources include "folder/file.h". Each library's include root holds a link to its own
# folder only, and a library sees the roots of what it links: a folder above it is not on
# its path, so an include of a higher layer fails to compile instead of only to link.
set(ORVIN_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# Gives target the include root of the named source folders (PUBLIC: its users see them).
function(orvin_include_root target name)
  set(root ${ORVIN_INCLUDE_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
