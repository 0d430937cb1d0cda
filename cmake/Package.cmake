# make package: build/mediaconv_<version>_<arch>.deb, the layout of
# make install under /usr.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_dpkg ERROR_QUIET)
if(no_dpkg)
  set(deb_arch amd64)
endif()

# The engine loads the FFmpeg libraries with dlopen, so the shared-library
# scan cannot see them: name the packages that hold the very libraries the
# build's headers belong to (libavcodec59 on Debian 12, libavcodec61 on
# Debian 13), at least the version built against. Without dpkg's record of
# them, Debian's naming, lib<name><soname major>, serves. Qt, libcurl and
# the C++ runtime come from the scan of the executables.
function(media_library_package library out)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_HEADERS_lib${library}_VERSION}")
  if(NOT major)
    message(FATAL_ERROR "No version of lib${library} from pkg-config")
  endif()
  set(package lib${library}${major})
  set(file "${FFMPEG_HEADERS_lib${library}_LIBDIR}/lib${library}.so.${major}")
  execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE not_found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT not_found AND owner MATCHES "^([^:, ]+)")
    set(package ${CMAKE_MATCH_1})
  endif()
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version
                  RESULT_VARIABLE no_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # The upstream version: a rebuild of the same release still satisfies it.
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  if(NOT no_version AND version)
    set(package "${package} (>= ${version})")
  endif()
  set(${out} "${package}" PARENT_SCOPE)
endfunction()

set(media_packages)
foreach(library avutil swresample swscale avcodec avformat avfilter)
  media_library_package(${library} package)
  list(APPEND media_packages "${package}")
endforeach()
list(JOIN media_packages ", " media_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mediaconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${MEDIACONV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "media converter with a video downloader")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts audio and video files for players and devices in a step-by-step\n"
    "window: add files, pick an output class (video, device, audio), a format\n"
    "and one of its quality presets, and every file is converted in turn with\n"
    "live progress and a summary. It also downloads videos from web pages.\n"
    "The terminal front end mediaconv-cli runs the same engine for scripts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME mediaconv_${PROJECT_VERSION}_${deb_arch}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MEDIACONV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MEDIACONV_REPOSITORY_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${media_depends}")
# The download mode asks yt-dlp about pages of video sites.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS yt-dlp)
include(CPack)
