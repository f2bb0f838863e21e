# Item probability kernels: the cumulative and the divide-by-total family.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cumulative_kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partial_credit_kernel.cpp)
