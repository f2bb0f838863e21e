# Results output: the output objects (context, folders, tables of the procedure's
# own), the graphs, the tables (engine tables, iteration history, convergence
# status, matrices, eigenvalues, item statistics with their data pass, the report
# after a fit), the output data sets, and the record through which the run
# reaches them.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/objects/output_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/output_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/object_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/graph_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/curve_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/curve_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/item_characteristic_curves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/item_information_curves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/polychoric_heat_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/scree_plots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphs/graph_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/engine_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/iteration_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/convergence_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/matrix_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/matrix_labels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/eigenvalue_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/item_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/item_statistics_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/rank_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/report_fit_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datasets/scores_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datasets/scores_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datasets/scores_score_only.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datasets/model_dataset_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datasets/model_dataset_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datasets/model_dataset_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_output.cpp)
