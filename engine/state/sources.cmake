# What every stage reads and writes in the state: the message reporter, the model
# work records, the per-group views of the items and of the model, and the worker
# count of a pass.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/report_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_work_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_workers.cpp)
