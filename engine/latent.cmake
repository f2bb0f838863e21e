# Latent results: slope, mean and covariance planes of every group with their
# standard errors, the rotation of the slopes through loadrot, and the export buffers.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/latent_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rotation.cpp)
