# Factor scoring: the per-row ML and MAP objectives that the score pass and the
# adaptive mode search minimize.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/score_objectives.cpp)
