// Data sets of a step behind the HostDataSet handles the procedure gets: the
// common part (location, variables, label, status), the streamed input data set
// with its BY groups, and the output data set written through a temporary file.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/data/csv_columns.h"
#include "host/data/csv_reader.h"
#include "host/data/csv_writer.h"
#include "host/data/data_library.h"
#include "host/data/schema.h"
#include "host/data/variable.h"

namespace vekhost::data {

class DataSet;

// The handle's head comes first, so a HostDataSet* is the address of its record.
struct DataSetHandle {
  HostDataSet head;
  DataSet* owner;
};

enum class DataSetKind { Input, Output };

class DataSet {
 public:
  DataSet(DataSetKind kind, DataSetLocation location);
  virtual ~DataSet() = default;
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  HostDataSet* handle() { return &handle_.head; }
  DataSetKind kind() const { return kind_; }
  const DataSetLocation& location() const { return location_; }
  const std::string& name() const { return location_.display_name; }
  const std::string& label() const { return label_; }
  int status() const { return handle_.head.status; }
  void set_status(int status) { handle_.head.status = status; }

  std::deque<Variable>& variables() { return variables_; }
  const std::deque<Variable>& variables() const { return variables_; }
  int find_variable(std::string_view name) const;  // 1-based, 0 when absent
  HostDataSetInfo info() const;

 protected:
  DataSetHandle handle_{};
  DataSetKind kind_;
  DataSetLocation location_;
  std::string label_;
  std::deque<Variable> variables_;  // a deque, so the HostVarInfo pointers stay put
  std::string info_library_;
  std::string info_member_;
};

struct ByKey {
  std::vector<Cell> values;  // one per BY variable
};

// A column that read_rows writes: the variable (0-based) and where its stored
// value goes in a row, `length` bytes (8 for a number).
struct BoundColumn {
  int index = 0;
  std::size_t offset = 0;
  int length = 0;
};

class InputDataSet : public DataSet {
 public:
  explicit InputDataSet(DataSetLocation location) : DataSet(DataSetKind::Input, std::move(location)) {}

  // Reads the schema and the header and checks every record in one streaming
  // pass (inferring types and lengths without a schema). Logs and sets the
  // status on failure.
  bool open();

  int read_next();  // HOST_READ_OBSERVATION, HOST_READ_END_OF_GROUP or HOST_READ_FAILED
  // Reads up to `wanted` further observations of the current group straight into
  // rows of `stride` bytes at `destination` (each column's stored value at its
  // offset), as read_next and a fetch of each would, while they come from parsed
  // blocks and no group ends among them; the number read. 0 when the next
  // observation must go through read_next.
  std::size_t read_rows(std::span<const BoundColumn> columns, char* destination, std::size_t stride,
                        std::size_t wanted);
  // Reads up to `wanted` further observations as read_rows would, as codes: while
  // they come from one piece of a block whose bound columns are all coded, outside
  // BY groups, one HostCodedColumn per column (a character value as `length`
  // bytes), valid until the next read. The number read; 0 when the next
  // observation must go through read_rows or read_next.
  std::size_t read_coded(std::span<const BoundColumn> columns, std::size_t wanted, HostCodedColumn* out);
  int next_by_group();  // 1 while another group is available
  int reposition(int mode);  // 'F' or 'B'; 0 on success
  const Row* current_row() const { return has_current_ ? &current_ : nullptr; }
  long observation_count() const { return observation_count_; }

  // BY groups.
  bool set_by_variables(std::span<const ByVariable> variables, bool notsorted);
  bool has_by_variables() const { return !by_index_.empty(); }
  bool in_group() const { return in_group_; }
  bool finished() const { return finished_; }
  bool notsorted() const { return notsorted_; }
  const std::vector<int>& by_index() const { return by_index_; }
  const std::vector<bool>& by_descending() const { return by_descending_; }
  const ByKey& group_key() const { return group_key_; }
  long group_serial() const { return group_serial_; }
  long matched_serial = -1;  // the group of this data set last matched by xbysync
  std::string by_heading() const;
  std::string key_text(const ByKey& key) const;  // "x=1 y=abc"

 private:
  enum class Fetch { Record, End, Failed };
  // Fills pending_ from the blocks or the file unless it is already filled.
  Fetch fetch_pending();
  bool convert(const CsvRecord& record, Row& row);
  // Every record parsed a block at a time, each distinct text typed once; false
  // when the file must be checked record by record instead.
  bool scan_blocks(const Schema* schema);
  void type_piece(CsvPiece& piece) const;
  void type_pieces();
  static void type_one(void* argument, int index);
  std::size_t block_bytes() const;
  // The piece that holds the record (0-based), parsed again from the file when its
  // block is not kept; null after a failure, which is logged.
  const CsvPiece* piece_of(std::size_t record);
  void fill_row(const CsvPiece& piece, std::size_t row, Row& row_out) const;
  bool record_in_key(const CsvPiece& piece, std::size_t row, const ByKey& key) const;
  void leave_blocks();
  bool file_changed() const;
  bool check_field_count(const CsvRecord& record);
  bool read_header(const CsvRecord& header, const Schema* schema);
  bool scan_records(bool infer);
  void refresh_variable_info();
  ByKey key_of(const Row& row) const;
  int compare_keys(const ByKey& a, const ByKey& b) const;  // in BY order
  bool row_in_key(const Row& row, const ByKey& key) const;  // the row's BY values are the key's
  void start_group_from_pending();
  bool check_order_of_pending();  // false (after the message) when out of order
  void fail_reading(int status);

  CsvReader reader_;
  CsvRecord record_;
  CsvPosition data_start_;
  long observation_count_ = 0;

  Row current_;
  bool has_current_ = false;
  Row pending_;
  bool has_pending_ = false;
  long pending_observation_ = 0;
  CsvPosition pending_position_;
  long records_read_ = 0;  // data records parsed from the file's start up to the read position

  // While the file is unchanged since it was checked, records are read from its
  // blocks: those whose coded columns are small are kept from the check, the
  // others parsed again when reading reaches them. A file rewritten under the open
  // data set is read again record by record.
  struct StoredBlock {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::size_t first_record = 0;
    std::size_t rows = 0;
    bool kept = false;
    CsvBlock parsed;  // kept blocks only
  };
  bool in_blocks_ = false;
  std::vector<StoredBlock> blocks_;
  CsvParsing reading_;
  CsvBlock loaded_;  // a block not kept, parsed again for reading
  std::size_t loaded_index_ = SIZE_MAX;
  BlockBuffer buffer_;
  // The values of the character columns read_coded gave last, each as long as its binding.
  std::vector<std::vector<char>> coded_texts_;
  // The piece last looked up, and its records.
  const CsvPiece* cursor_piece_ = nullptr;
  std::size_t cursor_block_ = 0;
  std::size_t cursor_first_ = 0;
  std::size_t cursor_end_ = 0;
  struct FileIdentity {
    long long size = -1, device = 0, inode = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
  } identity_;

  std::vector<int> by_index_;  // 0-based variable indexes
  std::vector<bool> by_descending_;
  bool notsorted_ = false;
  bool started_ = false;   // host_next_by_group gave a first group
  bool in_group_ = false;  // reads stop at the current group's end
  bool finished_ = false;  // host_next_by_group reported no further group
  ByKey group_key_;
  CsvPosition group_start_;
  long group_start_records_ = 0;
  long group_serial_ = 0;
};

struct OutputColumn {
  void* address = nullptr;           // bound memory, or
  InputDataSet* source = nullptr;    // the input whose current observation gives the value
  int source_index = -1;
};

class OutputDataSet : public DataSet {
 public:
  explicit OutputDataSet(DataSetLocation location) : DataSet(DataSetKind::Output, std::move(location)) {}

  bool add_variable(Variable variable, OutputColumn column);
  bool end_definitions();
  bool write_observation();
  // Renames the finished file over the target; discards it instead when asked
  // or when the output failed. Returns true when the target was replaced.
  bool close(bool discard);
  bool definitions_ended() const { return definitions_ended_; }
  bool has_writer = false;
  void set_label(std::string label) { label_ = std::move(label); }

 private:
  void fail_writing(const std::string& reason);
  std::vector<OutputColumn> columns_;
  AtomicFile file_;
  bool definitions_ended_ = false;
  long rows_ = 0;
  std::string line_;
};

// Live data sets of the step; null for a handle that is not (or no longer) one.
DataSet* data_set_of(const HostDataSet* handle);
InputDataSet* input_of(const HostDataSet* handle);
OutputDataSet* output_of(const HostDataSet* handle);

void log_internal(const char* routine, const std::string& what);

}  // namespace vekhost::data
