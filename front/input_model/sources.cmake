# The INMODEL= path: the model data set reader, the input model's parameters and
# priors, its checks against the data, its numbering and the scoring model.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_dataset_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_dataset_levels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_model_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_parameters_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_priors_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inmodel_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_model_numbering.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scoring_model_builder.cpp)
