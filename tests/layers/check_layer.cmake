# SPDX-License-Identifier: Apache-2.0
# Compiles a one-line source that includes a header of the library's own folder, with the
# library's include directories: it must compile. Then the same with each header of a folder
# above added: each must fail, as the header is not on the library's path.
#   cmake -DCOMPILER=c++ -DINCLUDES="dir|dir" -DOWN=gfx/cache.h -DABOVE="rdp/session.h|..."
#         -DWORK=dir -P check_layer.cmake
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" above "${ABOVE}")
set(flags -std=gnu++20 -fsyntax-only)
foreach(dir ${includes})
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

# 0 in result when the source compiles; the compiler's messages in output.
function(compile_probe name text result output)
  file(WRITE ${WORK}/${name}.cpp "${text}")
  execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/${name}.cpp
                  RESULT_VARIABLE status ERROR_VARIABLE messages OUTPUT_QUIET)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${messages}" PARENT_SCOPE)
endfunction()

compile_probe(own "#include \"${OWN}\"\n" status messages)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OWN} does not compile with its own library's includes:\n${messages}")
endif()
set(index 0)
foreach(header ${above})
  math(EXPR index "${index} + 1")
  compile_probe(above_${index} "#include \"${OWN}\"\n#include \"${header}\"\n" status messages)
  if(status EQUAL 0)
    message(FATAL_ERROR "${header} compiles beside ${OWN}: a folder above is on the path")
  endif()
  # A failure for any other reason than this header missing proves nothing (GCC's words,
  # then clang's).
  if(NOT messages MATCHES "${header}: No such file|'${header}' file not found")
    message(FATAL_ERROR "${header} beside ${OWN} fails, but not for the include:\n${messages}")
  endif()
  message(STATUS "${header} not found beside ${OWN}, as it must be")
endforeach()
