# Result tables: the table-building scheme, the information tables and the
# per-item tables in the instance's gridstore table set.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/info_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_tables.cpp)
