# Factor scoring: the score pass after a fit with its row cursor, and the scoring
# of single observations from a stored model.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/score_patterns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/eap_sum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rotated_scoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factor_scores.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/category_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare_scoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_observation.cpp)
