# The hardening that Debian's packages get (dpkg-buildflags with
# hardening=+all), as the build's defaults. Each is left out when the
# packager's own flags already choose that setting (CFLAGS, CXXFLAGS,
# LDFLAGS or the CMAKE_*_FLAGS caches: -fno-stack-protector, -U_FORTIFY_SOURCE,
# -Wl,-z,lazy, -no-pie, -DCMAKE_POSITION_INDEPENDENT_CODE=OFF, ...), and
# MEDIACONV_HARDENING=OFF leaves out all of them.
option(MEDIACONV_HARDENING "Harden the build as Debian's packages are (stack protector, fortify, PIE, RELRO, BIND_NOW)" ON)

if(NOT MEDIACONV_HARDENING)
  return()
endif()

string(TOUPPER "${CMAKE_BUILD_TYPE}" hardening_config)
set(hardening_given_compile
    "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS_${hardening_config}} ${CMAKE_CXX_FLAGS_${hardening_config}}")
set(hardening_given_link "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${hardening_config}}")

# glibc's checked string and memory functions need the optimiser (it warns
# without), and the sanitizers check the same calls themselves.
if(MEDIACONV_SANITIZE OR MEDIACONV_TSAN OR MEDIACONV_FUZZ)
  set(MEDIACONV_FORTIFY_FLAG "")
else()
  set(MEDIACONV_FORTIFY_FLAG "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()

# {what the packager's flags would say, what we add otherwise}
set(hardening_compile_table
    "-f(no-)?stack-protector" "-fstack-protector-strong"
    "_FORTIFY_SOURCE" "${MEDIACONV_FORTIFY_FLAG}")
set(hardening_link_table
    "-z,?(no)?relro" "-Wl,-z,relro"
    "-z,?(now|lazy)" "-Wl,-z,now")

function(mediaconv_hardening_flags table given out)
  set(flags "")
  while(table)
    list(POP_FRONT table given_pattern flag)
    if(flag AND NOT given MATCHES "${given_pattern}")
      list(APPEND flags "${flag}")
    endif()
  endwhile()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

mediaconv_hardening_flags("${hardening_compile_table}" "${hardening_given_compile}" hardening_compile)
mediaconv_hardening_flags("${hardening_link_table}" "${hardening_given_link}" hardening_link)
add_compile_options(${hardening_compile})
add_link_options(${hardening_link})

# Position-independent executables: -fPIE/-fPIC on every target, and -pie
# when linking (policy CMP0083) where the tool chain can.
if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND NOT hardening_given_link MATCHES "(^| )-(no-)?pie( |$)")
  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE pie_message LANGUAGES C CXX)
  if(CMAKE_C_LINK_PIE_SUPPORTED AND CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(WARNING "Executables are not position-independent: ${pie_message}")
  endif()
endif()
