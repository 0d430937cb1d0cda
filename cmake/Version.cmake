# The version is set once, in project(VERSION): this header carries it to the
# two programs.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${CMAKE_BINARY_DIR}/generated/app/Version.h @ONLY)
foreach(program mediaconv mediaconv-cli)
  if(TARGET ${program})
    target_include_directories(${program} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  endif()
endforeach()
