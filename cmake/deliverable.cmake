# A deliverable is a shared library with hidden visibility that must resolve
# every symbol at link time; only the names marked VEK_EXPORT leave it.
function(vek_deliverable target)
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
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
