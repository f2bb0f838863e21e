# Results output: the procedure's own tables (iteration history, convergence
# status, matrices, eigenvalues, item statistics with their data pass), the
# model data set writers and the graphs.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/iteration_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convergence_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matrix_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matrix_labels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eigenvalue_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_statistics_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rank_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_fit_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scores_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scores_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scores_score_only.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_dataset_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_dataset_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_dataset_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curve_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curve_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graph_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_characteristic_curves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_information_curves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polychoric_heat_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scree_plots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graph_dispatch.cpp
)
