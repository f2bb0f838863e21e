// Fixture of the model data set tests: a WORK library in a temporary directory,
// the host's services with host_message recording every message as the catalogue
// formats it, and a zero-filled ProcState with a main pool and a BY pool whose
// INMODEL= is a model data set the test writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "front/proc_state.h"

namespace model_data_test {

struct Message {
  int number;
  std::string text;
};

// The columns of a model data set, with types, for its schema sidecar.
extern const char kModelHeader[];

// A model data set of one group, one factor F1 and two binary TWOP items a and b
// (values 0 and 1), as the writer lays it out.
std::string two_item_model();
// Two groups (GROUP variable g, values boys and girls) of the items a (TWOP) and c
// (GRADED, three categories), where group 1 lacks category 0 of c; the row that
// says so is left out when asked.
std::string two_group_model(bool with_absence_row);
// A model data set of one group put together from its items (each with 1 as its
// slopes), its factors, the latent PARM rows and any extra rows.
struct ItemSpec {
  std::string name;
  std::string model;
  int categories;
  std::vector<double> intercept_est; /* _EST_ of the INTERCEPT rows 0, 1, ...; NaN: no row */
};
std::string model_of(const std::vector<ItemSpec> &items, const std::vector<std::string> &factors,
                     const std::string &latent_rows, const std::string &extra = "", const std::string &link = "LOGIT");
// The text with the first line that contains `line` replaced (or removed when
// `by` is empty); the test fails when no line contains it.
std::string replace_line(const std::string &text, const std::string &line, const std::string &by);

class ModelDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Writes WORK.NAME with the model columns' schema (the header row is added);
  // `character_stderr` gives _STDERR_ the character type, `name_width` the length
  // of _NAME_, _VAR1_ and _VAR2_.
  void write_model(const std::string &name, const std::string &rows, bool with_group_number = false,
                   bool character_stderr = false, int name_width = 32);
  // Writes WORK.NAME exactly as given, without a schema.
  void write_csv(const std::string &name, const std::string &csv);
  // Writes WORK.NAME without a schema and makes it DATA= with the BY variables.
  void use_data(const std::string &name, const std::string &csv, const std::vector<std::string> &by);
  // Opens WORK.NAME as INMODEL= and reads its structure: read_model_dataset's result.
  int read(const std::string &name);
  // Reads the structure, then the parameters and priors as a BY group does: 0 when
  // all three succeeded, else the first nonzero result.
  int read_group(const std::string &name);

  // Forgets the messages and the model read, for the next case.
  void start_over();

  std::vector<int> numbers() const;
  bool issued(int number) const;
  const Message *find(int number) const;
  std::vector<Message> all(int number) const;
  void clear_messages();

  ProcState state_{};
  std::filesystem::path directory_;
  std::vector<int> by_numbers_;

 private:
  std::FILE *log_ = nullptr;
};

}  // namespace model_data_test
