# Model structure: items, levels and response models, journal printing, BY
# synchronisation and the format pool.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/level_registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/response_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/journal_print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/by_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_pool.cpp)
