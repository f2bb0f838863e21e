# The instance: the extension entry, creation and destruction with the method table,
# the information query and model preparation.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_extension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare_model.cpp)
