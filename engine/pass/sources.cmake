# The likelihood passes: their layout and item terms, the log-likelihood and EM
# workers with their merges, the moved nodes and the node transform, the per-node
# records of the passes, and the per-row score objectives.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pass_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_terms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_merges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_work_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/moved_nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_transform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loglik_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_node_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_by_node_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/em_counts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/em_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_objectives.cpp)

# The passes over the rows are the hot path of every fit: full optimisation, and
# no assumption that floating-point operations trap or that math functions set
# errno, which lets the node loops vectorize without changing any result.
set(VEK_HOT_PATH_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/em_counts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/em_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loglik_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/moved_nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_terms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_node_pass.cpp)
set_source_files_properties(${VEK_HOT_PATH_SOURCES} PROPERTIES COMPILE_OPTIONS "-O3;-fno-trapping-math;-fno-math-errno")
