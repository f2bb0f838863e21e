// Installs the data layer's services into the host's tables 39 and 203.
#include "host/data/data_library.h"
#include "host/data/data_services.h"
#include "host/kernel/service_tables.h"

namespace vekhost::data {

// Only stores function addresses in the tables it is given. It opens no data set and looks up no
// libref, so it can run before any library is defined.
void install_data_services(vekhost::ServiceTables& tables) {
  namespace s = services;
  VEK_INSTALL_SERVICE(tables, host_describe_variable, &s::describe_variable);
  VEK_INSTALL_SERVICE(tables, host_io_status, &s::io_status);
  // The number this service hands back is 1-based and goes unchanged into describe_variable and
  // bind_variable; 0 means the name was not found.
  VEK_INSTALL_SERVICE(tables, host_find_variable, &s::find_variable);
  VEK_INSTALL_SERVICE(tables, host_reposition, &s::reposition);
  VEK_INSTALL_SERVICE(tables, host_next_by_group, &s::next_by_group);
  VEK_INSTALL_SERVICE(tables, xbysync, &s::by_sync);
  VEK_INSTALL_SERVICE(tables, host_dataset_pair_query, &s::dataset_pair_query);
  // A reader is created first, then bound, then fetched from. Bind and fetch look the handle up
  // among the step's live readers and return 1 when it is not there.
  VEK_INSTALL_SERVICE(tables, host_create_reader, &s::create_reader);
  VEK_INSTALL_SERVICE(tables, host_bind_variable, &s::bind_variable);
  VEK_INSTALL_SERVICE(tables, host_ds_end_setup, &s::ds_end_setup);
  VEK_INSTALL_SERVICE(tables, host_ds_info, &s::ds_info);
  VEK_INSTALL_SERVICE(tables, host_reader_end_setup, &s::reader_end_setup);
  VEK_INSTALL_SERVICE(tables, host_read_next, &s::read_next);
  VEK_INSTALL_SERVICE(tables, host_fetch_observation, &s::fetch_observation);
  VEK_INSTALL_SERVICE(tables, host_read_observations, &s::read_observations);
  VEK_INSTALL_SERVICE(tables, host_read_coded, &s::read_coded);
  VEK_INSTALL_SERVICE(tables, host_release_reader, &s::release_reader);
  VEK_INSTALL_SERVICE(tables, host_ds_attribute, &s::ds_attribute);
  VEK_INSTALL_SERVICE(tables, host_create_writer, &s::create_writer);
  VEK_INSTALL_SERVICE(tables, host_copy_variable_defs, &s::copy_variable_defs);
  VEK_INSTALL_SERVICE(tables, host_init_variable_desc, &s::init_variable_desc);
  // An OutputDataSet takes variables only until its definitions end, and observations only after
  // that; either call out of turn puts it in an error status.
  VEK_INSTALL_SERVICE(tables, host_define_variable, &s::define_variable);
  VEK_INSTALL_SERVICE(tables, host_end_variable_defs, &s::end_variable_defs);
  VEK_INSTALL_SERVICE(tables, host_write_observation, &s::write_observation);
  VEK_INSTALL_SERVICE(tables, host_dataset_query_five, &s::dataset_query_five);
}

}  // namespace vekhost::data
