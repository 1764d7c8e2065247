# Every target links what its files include: run by CTest as include_check.
#
#   cmake -DDECLARED=<build>/declared_links.txt -DSOURCE_ROOT=<repo> -DQT_HEADERS=<qt6 include dir>
#         -P check_includes.cmake
#
# DECLARED holds one line per target, written at configure time by tandrel_declare():
#   <kind>|<target>|<own module>|<folder>|<source,...>|<link,...>
# kind "module": every .h/.cpp directly in the folder belongs to it (also files not listed, but
# not those a "target" names as its sources), and
# its own module's headers need no link. kind "target": the listed sources, and the local files
# they include by a plain name ("kind_name.h"), belong to it.
#
# An include "<module>/..." of a folder of src/ needs tandrel::<module>, "support/..." needs
# tandrel::test_support; a Qt header needs the Qt library that ships it (Widgets brings Gui and
# Core with it, Gui and Test bring Core); the other libraries' headers need their targets.
#
# A module declares its links itself: what a linked module links in turn does not count, so that
# no module leans on another it does not name. A program, test or benchmark is a leaf that nothing
# builds on: for it, what its linked modules link counts as well.

cmake_minimum_required(VERSION 3.25)

set(third_party
  "curl/=tandrel::curl_headers"
  "sqlite3.h=SQLite::SQLite3"
  "sodium.h=PkgConfig::SODIUM"
  "gumbo.h=PkgConfig::GUMBO"
  "qt6keychain/=Qt6Keychain::Qt6Keychain"
  "httplib.h=PkgConfig::HTTPLIB"
  "benchmark/=benchmark::benchmark"
  "libavformat/=PkgConfig::FFMPEG"
  "libavcodec/=PkgConfig::FFMPEG"
  "libavutil/=PkgConfig::FFMPEG"
  "libswscale/=PkgConfig::FFMPEG")
set(qt_modules Core Gui Widgets Test DBus)
set(qt_brings_Widgets Widgets Gui Core)
set(qt_brings_Gui Gui Core)
set(qt_brings_Test Test Core)
set(qt_brings_DBus DBus Core)
set(qt_brings_Core Core)

set(problems "")

# The link an include needs (empty: none), or a problem text in `problem`.
function(needed_link include quoted own out problem)
  set(link "")
  set(issue "")
  if(quoted)
    if(include MATCHES "^([a-z_]+)/")
      set(prefix "${CMAKE_MATCH_1}")
      if(prefix STREQUAL own)
      elseif(prefix STREQUAL "support")
        set(link "tandrel::test_support")
      elseif(IS_DIRECTORY "${SOURCE_ROOT}/src/${prefix}")
        set(link "tandrel::${prefix}")
      else()
        set(issue "unknown folder in \"${include}\"")
      endif()
    endif()
  else()
    foreach(pair IN LISTS third_party)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 start)
      list(GET pair 1 target)
      string(FIND "${include}" "${start}" at)
      if(at EQUAL 0)
        set(link "${target}")
      endif()
    endforeach()
    if(NOT link AND include MATCHES "^Qt([A-Za-z]+)/")
      set(link "Qt6::${CMAKE_MATCH_1}")
    elseif(NOT link AND include MATCHES "^Q[A-Za-z]+$")
      foreach(module IN LISTS qt_modules)
        if(NOT link AND EXISTS "${QT_HEADERS}/Qt${module}/${include}")
          set(link "Qt6::${module}")
        endif()
      endforeach()
      if(NOT link)
        set(issue "no Qt library known to ship <${include}>")
      endif()
    endif()
  endif()
  set(${out} "${link}" PARENT_SCOPE)
  set(${problem} "${issue}" PARENT_SCOPE)
endfunction()

# Whether `link` is among `links`, directly or as a Qt library that a declared one brings.
function(is_linked link links out)
  set(found FALSE)
  if(link IN_LIST links)
    set(found TRUE)
  elseif(link MATCHES "^Qt6::(.+)$")
    set(wanted "${CMAKE_MATCH_1}")
    foreach(declared IN LISTS links)
      if(declared MATCHES "^Qt6::(.+)$")
        set(brings "qt_brings_${CMAKE_MATCH_1}")
        if(DEFINED ${brings} AND wanted IN_LIST ${brings})
          set(found TRUE)
        endif()
      endif()
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

file(STRINGS "${DECLARED}" entries)

# The links each target declares (links_of_tandrel_database holds tandrel_database's).
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 target)
  list(GET fields 5 links)
  string(REPLACE "," ";" links_of_${target} "${links}")
endforeach()

# Files that a program or test names as its own sources: a module sharing their folder (the
# start-up library beside main.cpp) does not take them over.
set(claimed "")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 kind)
  list(GET fields 3 folder)
  list(GET fields 4 sources)
  if(kind STREQUAL "target")
    string(REPLACE "," ";" sources "${sources}")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
      list(APPEND claimed "${source}")
    endforeach()
  endif()
endforeach()

# `links` and, through every tandrel module among them, what those link in turn.
function(all_links links out)
  set(result ${links})
  set(queue ${links})
  while(queue)
    list(POP_FRONT queue link)
    if(link MATCHES "^tandrel::(.+)$")
      set(more_links "links_of_tandrel_${CMAKE_MATCH_1}")
      foreach(more IN LISTS ${more_links})
        if(NOT more IN_LIST result)
          list(APPEND result ${more})
          list(APPEND queue ${more})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 kind)
  list(GET fields 1 target)
  list(GET fields 2 own)
  list(GET fields 3 folder)
  list(GET fields 4 sources)
  list(GET fields 5 links)
  string(REPLACE "," ";" sources "${sources}")
  string(REPLACE "," ";" links "${links}")
  if(kind STREQUAL "target")
    all_links("${links}" links)
  endif()

  set(queue "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
    list(APPEND queue "${source}")
  endforeach()
  if(kind STREQUAL "module")
    file(GLOB folder_files "${folder}/*.h" "${folder}/*.cpp")
    if(claimed)
      list(REMOVE_ITEM folder_files ${claimed})
    endif()
    list(APPEND queue ${folder_files})
  endif()
  list(REMOVE_DUPLICATES queue)

  set(seen "")
  while(queue)
    list(POP_FRONT queue file)
    if(file IN_LIST seen OR NOT file MATCHES "\\.(h|cpp)$")
      continue()
    endif()
    list(APPEND seen "${file}")
    file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(include "${CMAKE_MATCH_2}")
      set(quoted FALSE)
      if(CMAKE_MATCH_1 STREQUAL "\"")
        set(quoted TRUE)
        # The moc output of a test needs nothing; a plain name is a file beside this one, which
        # belongs to the same target.
        if(include MATCHES "\\.moc$")
          continue()
        elseif(NOT include MATCHES "/")
          cmake_path(GET file PARENT_PATH here)
          if(EXISTS "${here}/${include}")
            list(APPEND queue "${here}/${include}")
          else()
            list(APPEND problems "${target}: ${shown} includes \"${include}\", which is not there")
          endif()
          continue()
        endif()
      endif()
      needed_link("${include}" ${quoted} "${own}" link issue)
      if(issue)
        list(APPEND problems "${target}: ${shown}: ${issue}")
      elseif(link)
        is_linked("${link}" "${links}" linked)
        if(NOT linked)
          list(APPEND problems "${target}: ${shown} includes ${include} but does not link ${link}")
        endif()
      endif()
    endforeach()
  endwhile()
endforeach()

list(LENGTH entries count)
if(problems)
  list(REMOVE_DUPLICATES problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes without a declared link:\n  ${text}")
endif()
message(STATUS "${count} targets link what they include")
