# The version of the tree, RELEASE.COUNT: RELEASE, major.minor.patch, is the
# one line of packaging/release; COUNT is the number of commits in the
# history that the last commit changing packaging/release does not have
# (every commit, where none changed it). A commit's history holds each of
# its parents' and one commit more, so every commit's version orders after
# each parent's for dpkg and rpm, and for Windows Installer too in the
# three-part form of fendrako_msi_version. A tree without its full git
# history (a tarball, a shallow clone) needs FENDRAKO_VERSION, in that
# same four-part form.
#
# Included by the top CMakeLists.txt before project(): sets fendrako_version
# and FENDRAKO_MSI_VERSION, and reconfigures once HEAD moves. As a script,
# cmake [-D ...] -P version.cmake prints
#   -D COMMIT=REV -D SOURCE_DIR=DIR   the version of commit REV of DIR
#   -D VERSION=V                      the Windows Installer form of V
#   (neither)                         the version a configure gives, also
#                                     with -D FENDRAKO_VERSION=V

# Sets `out` to the Windows Installer form of `version`: major.minor.build
# with build = patch * 1000 + count, so that a release outranks any count
# before it; fails where the form cannot hold it (at most 255.255.65535).
function(fendrako_msi_version version out)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "version '${version}' is not major.minor.patch.count")
  endif()
  math(EXPR build "${CMAKE_MATCH_3} * 1000 + ${CMAKE_MATCH_4}")
  if(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_4 GREATER 999
     OR build GREATER 65535)
    message(FATAL_ERROR "version ${version} has no Windows Installer form (major and minor at "
                        "most 255, count at most 999, patch * 1000 + count at most 65535): "
                        "raise the release number in packaging/release")
  endif()
  set(${out} ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${build} PARENT_SCOPE)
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
                        "N the commits since the release number last changed")
  endif()
  execute_process(COMMAND ${git} log -1 --format=%H ${commit} -- packaging/release
                  OUTPUT_VARIABLE base OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(base)
    set(base ^${base})
  endif()
  execute_process(COMMAND ${git} rev-list --count ${commit} ${base} OUTPUT_VARIABLE count
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} ${release}.${count} PARENT_SCOPE)
endfunction()

# Sets `out` to the release number in `text`, which must be all it holds.
function(fendrako_release_of text out)
  string(STRIP "${text}" text)
  if(NOT text MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "packaging/release holds '${text}', not a major.minor.patch release number")
  endif()
  set(${out} ${text} PARENT_SCOPE)
endfunction()

find_program(FENDRAKO_GIT git)
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VERSION)
  fendrako_msi_version(${VERSION} msi_version)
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
    "The version to build, major.minor.patch.count; empty: packaging/release and the commits since")
if(FENDRAKO_VERSION)
  set(fendrako_version ${FENDRAKO_VERSION})
else()
  get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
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
fendrako_msi_version(${fendrako_version} FENDRAKO_MSI_VERSION)
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${fendrako_version})
endif()
