# SPDX-License-Identifier: Apache-2.0
# What the release files say besides the version: who makes the package, the AppStream id,
# and the release date of project() in the forms the manual page (ISO 8601) and a Debian
# changelog (RFC 2822) want.
set(ORVIN_PACKAGE_MAINTAINER "The Orvin RD developers <maintainers@orvinrd.org>" CACHE STRING
    "Maintainer named in the package and its changelog")
set(ORVIN_APPSTREAM_ID org.orvinrd.OrvinRD)

# "Tue, 05 Jan 2027 00:00:00 +0000" for YYYY-MM-DD (Sakamoto's day of the week).
function(orvin_rfc2822_date out iso)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" valid "${iso}")
  if(NOT valid)
    message(FATAL_ERROR "release date '${iso}' is not YYYY-MM-DD")
  endif()
  set(y ${CMAKE_MATCH_1})
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(days Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR index "${m} - 1")
  list(GET month_offsets ${index} offset)
  list(GET months ${index} month)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  list(GET days ${weekday} day)
  set(${out} "${day}, ${CMAKE_MATCH_3} ${month} ${CMAKE_MATCH_1} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
orvin_rfc2822_date(ORVIN_RELEASE_DATE_RFC2822 ${ORVIN_RELEASE_DATE})
