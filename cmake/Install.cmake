# Installed layout (cmake --install, make install; DESTDIR honoured):
#   <prefix>/lib/mediaconv/   the executables with the files they find
#                             beside themselves (edition file, sounds and
#                             skins, images, icons)
#   <prefix>/bin/mediaconv, mediaconv-cli    relative links into it; the
#                             programs find their folder through their real
#                             path, so the links work
#   <prefix>/share/applications/mediaconv.desktop, hicolor icons, the
#                             software-centre metadata in share/metainfo/
#   <prefix>/share/man/man1/  the manual pages, compressed as Debian has them
#   <prefix>/share/doc/mediaconv/   copyright and changelog
set(MEDIACONV_INSTALL_DIR lib/mediaconv)

foreach(program mediaconv mediaconv-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${MEDIACONV_INSTALL_DIR})
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(REMOVE \"\${link}\")
      message(STATUS \"Installing: \${link} -> ../${MEDIACONV_INSTALL_DIR}/${program}\")
      file(CREATE_LINK \"../${MEDIACONV_INSTALL_DIR}/${program}\" \"\${link}\" SYMBOLIC)")
  endif()
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${MEDIACONV_INSTALL_DIR}
  PATTERN generator EXCLUDE PATTERN desktop EXCLUDE PATTERN README.md EXCLUDE PATTERN .keep EXCLUDE
  PATTERN lame.dll EXCLUDE)
# The default edition file as the build wrote it, with the project's version.
install(FILES ${MEDIACONV_BIN_DIR}/lame.dll DESTINATION ${MEDIACONV_INSTALL_DIR})
foreach(generated sounds images icons)
  install(DIRECTORY ${MEDIACONV_BIN_DIR}/${generated} DESTINATION ${MEDIACONV_INSTALL_DIR} OPTIONAL)
endforeach()

set(desktop_entry ${PROJECT_SOURCE_DIR}/assets/desktop/mediaconv.desktop)
install(FILES ${desktop_entry} DESTINATION share/applications)
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/icons/hicolor DESTINATION share/icons OPTIONAL)

# The metadata lists the media types that the desktop entry opens, read
# from the entry so that the two cannot differ.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${desktop_entry})
file(READ ${desktop_entry} desktop_text)
string(REGEX MATCH "\nMimeType=([^\n]*)" mime_line "${desktop_text}")
string(REGEX REPLACE ";$" "" mime_types "${CMAKE_MATCH_1}")
set(MEDIACONV_METAINFO_MEDIATYPES "")
foreach(type IN LISTS mime_types)
  string(APPEND MEDIACONV_METAINFO_MEDIATYPES "    <mediatype>${type}</mediatype>\n")
endforeach()
string(REGEX REPLACE "\n$" "" MEDIACONV_METAINFO_MEDIATYPES "${MEDIACONV_METAINFO_MEDIATYPES}")
set(metainfo ${CMAKE_BINARY_DIR}/share/metainfo/${MEDIACONV_APPSTREAM_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/assets/desktop/metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION share/metainfo)

# Manual pages go in compressed (gzip -n: the same bytes on every build).
set(manual_pages)
set(compressed_pages)
if(TARGET mediaconv-cli)
  list(APPEND manual_pages mediaconv-cli.1)
endif()
if(TARGET mediaconv)
  list(APPEND manual_pages mediaconv.1)
endif()
foreach(page IN LISTS manual_pages)
  set(compressed ${CMAKE_BINARY_DIR}/share/man/man1/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" gzip ${PROJECT_SOURCE_DIR}/docs/${page} ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
    COMMENT "Compressing ${page}" VERBATIM)
  list(APPEND compressed_pages ${compressed})
  install(FILES ${compressed} DESTINATION share/man/man1)
endforeach()
add_custom_target(mc_manual_pages ALL DEPENDS ${compressed_pages})

if(TARGET mediaconv-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/mediaconv-cli
          DESTINATION share/bash-completion/completions)
endif()

# What Debian asks of every package's documentation folder.
execute_process(COMMAND date -u -R -d "${MEDIACONV_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE MEDIACONV_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/share/doc/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/share/doc/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/share/doc/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/share/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/doc/copyright ${CMAKE_BINARY_DIR}/share/doc/changelog.gz
        DESTINATION share/doc/mediaconv)
