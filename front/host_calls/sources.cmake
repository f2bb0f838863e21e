# The ground of the front end: the host calls and the module's globals, the run's
# return code, and the name and text helpers.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/module_globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/return_codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_helpers.cpp)
