// The numbered data services of tables 39 and 203 as the data layer implements
// them; each has the exact type that platform/host_services.h lists and never
// lets an exception out. install_data_services puts them into the tables.
#pragma once

#include "platform/host_services.h"

namespace vekhost::data::services {

// table 39
int describe_variable(HostDataSet* data_set, int variable_number, HostVarInfo** info);
int io_status(void* frame, int status, int direction);

// table 203: data sets, readers and BY groups
int find_variable(HostDataSet* data_set, const char* name, int name_length, int* variable_number, int zero);
int reposition(HostDataSet* data_set, int mode);
int next_by_group(HostDataSet* data_set);
int by_sync(HostDataSet* first, HostDataSet* second);
int dataset_pair_query(HostDataSet* data, HostDataSet* model);
int create_reader(HostDataSet* data_set, int variable_count, HostReader** reader);
// The third argument is the slot's offset from the fetch destination (or from
// the bound address); width 8 binds the stored value, 4 the formatted text.
int bind_variable(HostReader* reader, int variable_number, int offset, void* value, int length, int width,
                  int zero1, int zero2);
int ds_end_setup(HostDataSet* data_set);
int ds_info(HostDataSet* data_set, HostDataSetInfo* info);
int reader_end_setup(HostReader* reader);
int read_next(HostReadFrame* frame);
int fetch_observation(HostReader* reader, void* destination);
// Up to `wanted` observations of the current BY group into rows of `stride` bytes,
// as read_next and fetch_observation(frame->reader, row) each would; *count of them.
// HOST_READ_OBSERVATION when all came, else what read_next gave for the one after.
int read_observations(HostReadFrame* frame, void* destination, int stride, int wanted, int* count);
// Up to `wanted` observations of the current group as codes into the columns, each
// naming a stored-value binding of frame->reader by its offset and length: *count
// of them and HOST_READ_OBSERVATION, or HOST_READ_NOT_CODED when none are read so
// (no such binding, a column with too many values, BY groups, the first
// observation), and they go through read_observations instead.
int read_coded(HostReadFrame* frame, HostCodedColumn* columns, int column_count, int wanted, int* count);
void release_reader(HostReader* reader);
int ds_attribute(HostDataSet* data_set, int code, void* result);

// table 203: writers
int create_writer(HostDataSet* output, int variable_count, int flags, HostWriter** writer);
int copy_variable_defs(HostWriter* writer, HostDataSet* input, const int* numbers, int count, int zero);
void init_variable_desc(HostVarDesc* desc);
int define_variable(HostWriter* writer, const HostVarDesc* desc, int zero, void* value, int character_length,
                    int zero1, int zero2);
int end_variable_defs(HostWriter* writer);
int write_observation(HostWriter* writer, int zero);

// table 203: the variables outside the given lists (the procedure's default items)
intptr_t dataset_query_five(intptr_t data, intptr_t selector, intptr_t target, intptr_t list_count, intptr_t list1,
                            intptr_t list2, intptr_t list3, intptr_t list4, intptr_t list5);

}  // namespace vekhost::data::services
