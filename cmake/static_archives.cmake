# Libraries linked in from their static archives where all of a set are installed: the
# program then starts without mapping, looking up and relocating a dozen shared libraries
# (about a millisecond of every start). Sanitizer and fuzz builds keep the shared ones.
#
# orvin_static_archives(OUT name...) sets OUT to the archives lib<name>.a in the order given
# (each before what it needs), or to nothing when one is missing or the build sanitizes.
function(orvin_static_archives out)
  set(found "")
  if(NOT ORVIN_SANITIZE AND NOT ORVIN_TSAN AND NOT ORVIN_FUZZ)
    foreach(name ${ARGN})
      find_library(ORVIN_STATIC_${name} lib${name}.a)
      if(NOT ORVIN_STATIC_${name})
        set(found "")
        break()
      endif()
      list(APPEND found ${ORVIN_STATIC_${name}})
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The font and image libraries (fontconfig and FreeType, with what they need), which both
# the platform core and Xft call: listed after each archive that needs them.
set(ORVIN_FONT_ARCHIVES fontconfig freetype png16 brotlidec brotlicommon expat z)
