# Model structure: items, levels and response models, journal printing, BY
# synchronisation and the format pool.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/level_registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/response_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/journal_print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/by_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_pool.cpp)
# Model structure from the statements: scopes, factors, parameter names, equality
# constraints, parameter records and numbering.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model_lookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_scopes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_statements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_entry_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/equality_statements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/equality_ids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/equality_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_numbering.cpp)
