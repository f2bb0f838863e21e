# The model structure: scopes and their factor structure from the FACTOR,
# VARIANCE, MEAN and COV statements, parameter names, equality constraints,
# parameter records and numbering, and the BY group's items and response models.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model_internal.cpp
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
  ${CMAKE_CURRENT_LIST_DIR}/parameter_numbering.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/response_models.cpp)
