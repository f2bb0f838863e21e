# Engine core: the message reporter, the model work records and reading the data
# with pattern collapsing.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/report_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_work_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_work_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pattern_collapse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_data.cpp)
# Every observation passes through the records of the collapse: its loops get the
# optimisation of the engine's other hot paths.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pattern_collapse.cpp PROPERTIES COMPILE_OPTIONS "-O3")
