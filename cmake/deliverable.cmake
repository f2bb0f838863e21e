# A deliverable is a shared library with hidden visibility that must resolve
# every symbol at link time; only its entry names (the arguments after the target)
# leave it. A version script keeps out what instrumented builds would add to the
# default visibility (the sanitizers' type descriptors, uninlined library templates).
function(vek_deliverable target)
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  list(JOIN ARGN "; " names)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(WRITE ${script} "{ global: ${names}; local: *; };\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  # clang links the sanitizer runtimes into programs only, so a sanitized shared
  # object resolves them from the program that loads it.
  if(NOT (VEK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Objects of a deliverable are also gathered into a static library, so the
# unit tests can reach routines the shared object keeps hidden.
function(vek_objects target)
  add_library(${target} OBJECT ${ARGN})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
