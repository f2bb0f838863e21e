# Result tables: the table-building scheme, the information tables, the per-item
# tables, and the latent results with the rotation of the slopes through loadrot.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/result_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/latent_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rotation.cpp)
