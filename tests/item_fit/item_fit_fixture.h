// Item fit on a small model: the table fixture's state (gridstore table set,
// formatting journal) with a pool, a journal that records what is reported, the
// rowpass module and a raw-row table whose score blocks the test fills; and the
// statistics recomputed from their definition by expanding every row into its
// frequency's worth of observations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "tests/engine_tables/table_fixture.h"

namespace itemfittest {

constexpr double kNone = __builtin_nan("");

// One item: its model, categories, link and parameters, in the convention of the
// fit: P(upper) = c + (d - c) F(a theta - tau).
struct ItemSpec {
  double tau = 0.0;
  double a = 1.0;
  double c = 0.0;
  double d = 1.0;
  bool free_c = false;
  bool free_d = false;
  bool free_slope = true;
  int levels = 2;
  int model = 2;  // ResponseModel code
  int link = 0;   // 0 logit, 1 probit
};

// One stored observation. Responses are item level indexes, -1 for missing; a
// missing score is kNone; weight kNone means the model has no WEIGHT variable.
struct RowSpec {
  std::vector<int> x;
  double score = 0.0;
  double frequency = 1.0;
  double weight = kNone;
  int group = 0;
  bool used = true;
};

struct Message {
  int severity;
  uint32_t id;
  std::string text;  // formatted with the fixture's text of the id
};

class ItemFitFixture {
 public:
  ItemFitFixture();
  ~ItemFitFixture();
  ItemFitFixture(const ItemFitFixture &) = delete;
  ItemFitFixture &operator=(const ItemFitFixture &) = delete;

  // A single-group model (or, with groups, every group sharing the parameters
  // but seeing only the categories in present[g][i]). Names "i1", "i2", ...
  void set_model(const std::vector<ItemSpec> &items, bool with_weight, int factors = 1);
  void set_groups(const std::vector<std::string> &values, const std::vector<std::vector<std::vector<int32_t>>> &present);
  void set_rows(const std::vector<RowSpec> &rows);

  std::vector<Message> messages_with(uint32_t id) const;
  long long live_blocks() const;

  tabletest::TableFixture tables;
  EngineState &state;
  ModelBlock &model;
  std::vector<ItemSpec> items;
  std::vector<Message> messages;
  EngineInstance instance{};

 private:
  struct Storage;
  Storage *storage_;
};

// The statistics of one group computed from their definition.
struct ItemReference {
  bool binary = false;
  std::vector<double> W, O, E;  // per score group: weight answering, observed, expected
  double pearson = 0.0, lr = 0.0;
  bool pearson_missing = false, lr_missing = false;
  int df = 0;
};
struct GroupReference {
  long long N = 0;
  std::vector<double> sizes, weights;
  std::vector<ItemReference> items;
};

// K score groups over the usable observations of group g; free parameters per
// item as the fixture numbers them.
GroupReference reference(const ItemFitFixture &f, const std::vector<RowSpec> &rows, int g, int K);

// P(chi-square with df degrees of freedom > x) in closed form (Abramowitz &
// Stegun 26.4.4 and 26.4.5).
double chi_square_upper(double x, int df);

}  // namespace itemfittest
