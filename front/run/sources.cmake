# The run: the module entry, the procedure's set-up, run and cleanup, the
# statement step, the BY-group loop with its preparation, BY synchronisation, the
# levels registration with its format pool, and the journal.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/module_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/procedure_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/procedure_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/procedure_cleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/by_group_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare_by_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/by_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/level_registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/journal_print.cpp)
