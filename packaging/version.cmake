# The version of the tree: RELEASE, major.minor.patch, the one line of
# packaging/release, for the commit that last changed that file (the
# release commit itself); RELEASE.COUNT for every commit after it, COUNT
# (from 1) the number of commits in the history that the release commit
# does not have (every commit, where none changed the file). A commit's
# history holds each of its parents' and one commit more, so every
# commit's version orders after each parent's for dpkg and rpm (1.0.1
# before 1.0.1.1), and for Windows Installer too in the three-part form of
# fendrako_msi_version. A source tarball records its version in
# packaging/tarball (FENDRAKO_VERSION=V and SOURCE_DATE_EPOCH=T lines,
# written by scripts/source-tarball.sh), which stands for the history;
# any other tree without its full git history (a shallow clone, a copy)
# needs FENDRAKO_VERSION, in either form.
#
# Included by the top CMakeLists.txt before project(): sets
# fendrako_version, FENDRAKO_MSI_VERSION and FENDRAKO_FILE_VERSION (the four
# numbers of a Windows file version, a release's count 0), takes a
# tarball's SOURCE_DATE_EPOCH where none is set, and reconfigures once HEAD
# moves. As a script, cmake [-D ...] -P version.cmake prints
#   -D COMMIT=REV -D SOURCE_DIR=DIR   the version of commit REV of DIR
#   -D VERSION=V                      the Windows Installer form of V
#   (neither)                         the version a configure gives, also
#                                     with -D FENDRAKO_VERSION=V

# Sets `out` to the Windows Installer form of `version`: major.minor.build
# with build = patch * 1000 + count (0 for a release), so that a release
# outranks any count before it, and `file_version` to the four numbers of a
# Windows file version; fails where the version is neither form or the
# Installer's cannot hold it (at most 255.255.65535).
function(fendrako_msi_version version out file_version)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([1-9][0-9]*))?$")
    message(FATAL_ERROR "version '${version}' is neither major.minor.patch (a release) nor "
                        "major.minor.patch.count with a count from 1")
  endif()
  set(count 0)
  if(CMAKE_MATCH_5)
    set(count ${CMAKE_MATCH_5})
  endif()
  math(EXPR build "${CMAKE_MATCH_3} * 1000 + ${count}")
  if(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR count GREATER 999
     OR build GREATER 65535)
    message(FATAL_ERROR "version ${version} has no Windows Installer form (major and minor at "
                        "most 255, count at most 999, patch * 1000 + count at most 65535): "
                        "raise the release number in packaging/release")
  endif()
  set(${out} ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${build} PARENT_SCOPE)
  set(${file_version} ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${count} PARENT_SCOPE)
endfunction()

# Sets `out` to the version of `commit` in the repository at `source`, whose
# release number is `release`; fails where the history is not complete.
function(fendrako_version_of source commit release out)
  set(git ${FENDRAKO_GIT} -C ${source})
  execute_process(COMMAND ${git} rev-parse --show-toplevel --is-shallow-repository
                  OUTPUT_VARIABLE answer RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "\n.*" "" top "${answer}")
  get_filename_component(top "${top}" REALPATH)
  get_filename_component(source "${source}" REALPATH)
  if(failed OR NOT FENDRAKO_GIT)
    set(why "is no git checkout")
  elseif(NOT top STREQUAL source)
    set(why "lies inside another git checkout, ${top}")
  elseif(answer MATCHES "true$")
    set(why "is a shallow clone: its commits cannot be counted")
  endif()
  if(DEFINED why)
    message(FATAL_ERROR "${source} ${why}: give the version as -DFENDRAKO_VERSION=${release}.N, "
                        "N the commits since the release number last changed (${release} for "
                        "that commit)")
  endif()
  execute_process(COMMAND ${git} log -1 --format=%H ${commit} -- packaging/release
                  OUTPUT_VARIABLE base OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(base)
    set(base ^${base})
  endif()
  execute_process(COMMAND ${git} rev-list --count ${commit} ${base} OUTPUT_VARIABLE count
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(count EQUAL 0)
    set(${out} ${release} PARENT_SCOPE)
  else()
    set(${out} ${release}.${count} PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to the release number in `text`, which must be all it holds.
function(fendrako_release_of text out)
  string(STRIP "${text}" text)
  if(NOT text MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "packaging/release holds '${text}', not a major.minor.patch release number")
  endif()
  set(${out} ${text} PARENT_SCOPE)
endfunction()

# Sets `out` to the value of the line NAME=VALUE of the tarball record `file`.
function(fendrako_tarball_value file name out)
  file(STRINGS ${file} line REGEX "^${name}=")
  string(REGEX REPLACE "^${name}=" "" value "${line}")
  if(NOT value MATCHES "^[0-9.]+$")
    message(FATAL_ERROR "${file} records no ${name}")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

find_program(FENDRAKO_GIT git)
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VERSION)
  fendrako_msi_version(${VERSION} msi_version file_version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${msi_version})
  return()
elseif(CMAKE_SCRIPT_MODE_FILE AND DEFINED COMMIT)
  execute_process(COMMAND ${FENDRAKO_GIT} -C ${SOURCE_DIR} show ${COMMIT}:packaging/release
                  OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  fendrako_release_of("${text}" release)
  fendrako_version_of(${SOURCE_DIR} ${COMMIT} ${release} version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
  return()
endif()

set(FENDRAKO_VERSION "" CACHE STRING
    "The version to build, major.minor.patch or major.minor.patch.count; empty: a tarball's, or packaging/release and the commits since")
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(tarball_record ${source}/packaging/tarball)
if(EXISTS ${tarball_record})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tarball_record})
  # A build of the tarball keeps the time of its commit.
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    fendrako_tarball_value(${tarball_record} SOURCE_DATE_EPOCH epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
if(FENDRAKO_VERSION)
  set(fendrako_version ${FENDRAKO_VERSION})
elseif(EXISTS ${tarball_record})
  fendrako_tarball_value(${tarball_record} FENDRAKO_VERSION fendrako_version)
else()
  file(READ ${source}/packaging/release text)
  fendrako_release_of("${text}" release)
  fendrako_version_of(${source} HEAD ${release} fendrako_version)
  # Counted again once HEAD moves: a commit, a checkout, a merge.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}/packaging/release)
  execute_process(COMMAND ${FENDRAKO_GIT} -C ${source} rev-parse --symbolic-full-name HEAD
                  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(path HEAD logs/HEAD ${branch})
    execute_process(COMMAND ${FENDRAKO_GIT} -C ${source} rev-parse --path-format=absolute
                            --git-path ${path}
                    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(EXISTS "${file}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
  endforeach()
endif()
fendrako_msi_version(${fendrako_version} FENDRAKO_MSI_VERSION FENDRAKO_FILE_VERSION)
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${fendrako_version})
endif()
