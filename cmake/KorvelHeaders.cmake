# The public include tree of korvellib, <build>/include/korvel/: a copy of
# every library header under its folder, and the generated Version.h.
# Consumers include <korvel/ops/TMapTools.h> the same way whether korvel is
# installed or added with add_subdirectory.

# korvel_public_headers(TARGET FOLDERS ...) adds the tree to TARGET, sets
# KORVEL_INCLUDE_ROOT to its root and KORVEL_PUBLIC_HEADERS to its files.
function(korvel_public_headers target)
  set(root ${PROJECT_BINARY_DIR}/include)
  set(headers)
  list(JOIN ARGN "|" folders)
  foreach(folder IN LISTS ARGN)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(source IN LISTS sources)
      get_filename_component(name ${source} NAME)
      set(copy ${root}/korvel/${folder}/${name})
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${copy} -DFOLDERS=${folders}
                -P ${PROJECT_SOURCE_DIR}/cmake/KorvelHeaderCopy.cmake
        DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/KorvelHeaderCopy.cmake
        COMMENT "Copying ${folder}/${name} to the public include tree"
        VERBATIM)
      list(APPEND headers ${copy})
    endforeach()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Version.h.in ${root}/korvel/Version.h @ONLY)
  list(APPEND headers ${root}/korvel/Version.h)
  # As sources of the library, the copies are made before anything that
  # links the library is compiled.
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  set(KORVEL_INCLUDE_ROOT ${root} PARENT_SCOPE)
  set(KORVEL_PUBLIC_HEADERS ${headers} PARENT_SCOPE)
endfunction()
