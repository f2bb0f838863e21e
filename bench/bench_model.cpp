// The benchmarks' model: simulation, parameter numbers (free ones first), the
// pattern table and what fit_model reads besides.
#include "bench/bench_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "engine/fit/fit.h"
#include "engine/fit/grid_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/pass/pass_work_records.h"
#include "host/minsolve/minsolve_module.h"
#include "include/missing_values.h"

namespace benchmodel {

namespace {

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Generating slopes and intercepts of item j of J.
double true_slope(int j, int J) { return 0.8 + 1.2 * j / std::max(1, J - 1); }
// Locations run evenly from -1.5 at item 0 to 1.5 at item J - 1. With a single item the max keeps
// the divisor at 1, and the item sits at -1.5.
double true_location(int j, int J) { return -1.5 + 3.0 * j / std::max(1, J - 1); }

}  // namespace

// The order matters: simulate_rows fills the category counts that number_parameters turns into
// starting intercepts. The engine state is then given raw pointers into this object's own vectors,
// so those vectors must not be reallocated afterwards and the object must stay where it was built.
BenchModel::BenchModel(const Spec &s) : spec(s), minsolve_(vekhost::create_minsolve_module(nullptr)) {
  if (spec.kind == Kind::TwoParameter || spec.kind == Kind::ThreeParameter) spec.categories = 2;
  const int J = spec.items;
  fx.set_items(std::vector<int>(J, spec.categories), 1);
  const int response_model = spec.kind == Kind::TwoParameter     ? 2
                             : spec.kind == Kind::ThreeParameter ? 3
                             : spec.kind == Kind::Graded         ? 5
                                                                 : 8;
  for (ItemRecord &item : fx.items) item.response_model = response_model;
  ModelBlock &m = fx.model;
  m.partial_credit_family = spec.kind == Kind::PartialCredit ? 1 : 0;
  m.no_priors = spec.kind == Kind::ThreeParameter ? 0 : 1;
  const double prior_defaults[PRIOR_ARRAY_COUNT] = {0.2, 20.0, 0.9, 20.0, 0.0, 1.0};
  for (int k = 0; k < PRIOR_ARRAY_COUNT; ++k) m.prior_options[k] = prior_defaults[k];
  m.technique = 10;
  m.restart_limit = 1;
  for (double &c : m.opt_criteria) c = MISSING_STANDARD;
  simulate_rows();
  number_parameters();

  // The two latent distributions, that of the state and that of its E-step, get separate storage:
  // arrays 0 to 2 and 3 to 5, each with mean 0 and variance 1.
  for (int base : {0, 3}) {
    latent_arrays_[base] = {0.0};
    latent_arrays_[base + 1] = {1.0};
    latent_arrays_[base + 2] = {0.0};
    LatentDistribution *latent = base == 0 ? &fx.state.latent : &fx.state.estep_latent;
    latent->means = latent_arrays_[base].data();
    latent->covariance = latent_arrays_[base + 1].data();
    latent->inverse = latent_arrays_[base + 2].data();
    check_latent_covariance(latent, 1);
  }
  fx.state.latent_positive_definite = 1;

  // Each inner vector gets its final size before its data pointer goes into the ItemWork below; a
  // later resize would leave that pointer dangling.
  item_work_.assign(J, ItemWork{});
  for (auto &arrays : threshold_arrays_) arrays.assign(J, {});
  threshold_records_.assign(J, {});
  slope_records_.assign(J, std::vector<ParamRecord>(1));
  for (int j = 0; j < J; ++j) {
    for (auto &arrays : threshold_arrays_) arrays[j].assign(spec.categories, 0.0);
    threshold_records_[j].assign(spec.categories, ParamRecord{});
    item_work_[j].threshold_estimates = threshold_arrays_[0][j].data();
    item_work_[j].threshold_std_errors = threshold_arrays_[1][j].data();
    item_work_[j].threshold_p_values = threshold_arrays_[2][j].data();
    item_work_[j].thresholds = threshold_records_[j].data();
    item_work_[j].slopes = slope_records_[j].data();
  }
  fx.state.items = item_work_.data();
  fx.state.minsolve = minsolve_;
  m.print_iteration_history = 1;
  // The ProcState pointer is only a carrier for this object: keep_record casts it back to a
  // BenchModel.
  m.proc_state = reinterpret_cast<ProcState *>(this);
  callbacks_.iteration_history = keep_record;
  instance_ = EngineInstance{nullptr, &fx.state, nullptr, &callbacks_};
  // The evaluating methods hand over nothing but the optimizer, so this is its link to the engine
  // instance and the state.
  optimizer_.options.user_context = &instance_;
  build_quadrature_grid(&fx.state, spec.points);
  // The pass records are sized by the workers, so the thread count has to be set before a model is
  // constructed, as run in bench/fit_bench.cpp does.
  allocate_pattern_and_score_records(&fx.state);
}

BenchModel::~BenchModel() { vekhost::destroy_minsolve_module(minsolve_); }

// Each record overwrites the one before, so iterations() and evaluations() report the last one
// received, and zero until one arrives.
void BenchModel::keep_record(ProcState *proc, const IterationRecord *record) {
  if (record != nullptr) reinterpret_cast<BenchModel *>(proc)->last_ = *record;
}

// Every person takes one normal draw and then one uniform per item whatever the kind, so a given
// seed and shape reproduce the same data. The responses are gathered first and written to the
// pattern table afterwards.
void BenchModel::simulate_rows() {
  const int J = spec.items, K = spec.categories;
  std::mt19937_64 engine(spec.seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::map<std::vector<int8_t>, double> collapsed;
  std::vector<std::vector<int8_t>> rows;
  std::vector<int8_t> y(J);
  for (int64_t i = 0; i < spec.persons; ++i) {
    const double theta = normal(engine);
    for (int j = 0; j < J; ++j) {
      const double a = true_slope(j, J), b = true_location(j, J);
      const double u = uniform(engine);
      switch (spec.kind) {
        case Kind::TwoParameter: y[j] = u < logistic(a * (theta - b)) ? 1 : 0; break;
        case Kind::ThreeParameter: y[j] = u < 0.2 + 0.8 * logistic(a * (theta - b)) ? 1 : 0; break;
        case Kind::Graded: {
          // Category k above threshold k - 1: P(Y > k) = G(a theta - tau_k).
          int k = 0;
          // One u is held against all thresholds. They rise by 1.6, so the probability falls with
          // t and the last success gives the category. With K = 5 the offsets from b are -2.4,
          // -0.8, 0.8 and 2.4; a u below the first two probabilities only gives category 2.
          for (int t = 0; t < K - 1; ++t)
            if (u < logistic(a * theta - (b + 1.6 * (t - (K - 2) / 2.0)))) k = t + 1;
          y[j] = static_cast<int8_t>(k);
          break;
        }
        case Kind::PartialCredit: {
          // The buffer holds 32 entries, which limits this kind to 32 categories.
          double total = 0.0, steps = 0.0, e[32];
          for (int k = 0; k < K; ++k) {
            steps += k == 0 ? 0.0 : b + 0.8 * (k - K / 2.0);
            // Using k + 1 in place of k multiplies every term by exp(a theta), which cancels in
            // the division by total. With K = 4 the steps lie at b - 0.8, b and b + 0.8.
            e[k] = std::exp(a * (k + 1) * theta - a * steps);
            total += e[k];
          }
          double cumulative = 0.0;
          // Starting from the top category covers a u that rounding leaves at or above the final
          // cumulative sum.
          int k = K - 1;
          for (int c = 0; c < K; ++c) {
            cumulative += e[c] / total;
            if (u < cumulative) {
              k = c;
              break;
            }
          }
          y[j] = static_cast<int8_t>(k);
          break;
        }
      }
    }
    if (spec.collapse)
      collapsed[y] += 1.0;
    else
      rows.push_back(y);
  }

  // Columns are counted in doubles. With 20 items the codes take columns 5 to 24, the pattern
  // probability 25 and the raw score 26, for a width of 27. Adaptive rows add columns 27 to 29 and
  // are 30 wide. Columns left at -1 are not in the row.
  RowLayout &layout = fx.state.row_layout;
  layout = RowLayout{};
  layout.group = -1;
  layout.frequency = 4;
  layout.weight = -1;
  layout.first_item = 5;
  layout.mixed_flag = ROW_MIXED;
  layout.pattern_probability = layout.first_item + J;
  layout.raw_score = layout.first_item + J + 1;
  layout.width = layout.first_item + J + 2;
  layout.score_block = layout.factor_matrix = layout.jacobian = -1;
  if (spec.adaptive) {
    layout.extended = 1;
    layout.score_block = layout.width;
    layout.factor_matrix = layout.width + 1;
    layout.jacobian = layout.width + 2;
    layout.width += 3;
    fx.model.adaptive_quadrature = 1;
  }
  auto *rowpass = reinterpret_cast<RowpassModule *>(fx.state.rowpass);
  RowTableDesc descriptor{};
  // The width must be final here, since the table's row size is fixed from it: 27 columns make 216
  // bytes.
  descriptor.row_bytes = descriptor.stored_row_bytes = layout.width * static_cast<int32_t>(sizeof(double));
  RowTable *table = rowpass->create_row_table(rowpass, &descriptor);
  fx.state.pattern_table = table;
  auto *row = static_cast<double *>(table->row_buffer);
  auto append = [&](const std::vector<int8_t> &codes, double frequency) {
    // The row is the table's own buffer, reused for each append, so values of the previous row are
    // cleared first.
    std::memset(row, 0, sizeof(double) * layout.width);
    row[ROW_USED] = 1.0;
    row[layout.frequency] = frequency;
    for (int j = 0; j < J; ++j) row[layout.first_item + j] = codes[j];
    if (spec.adaptive) {
      // Nodes about where the posterior of the sum score lies.
      double score = 0.0;
      for (int j = 0; j < J; ++j) score += static_cast<double>(codes[j]) / (K - 1);
      // Each code is scaled to 0 .. 1, so the score runs from 0 to J, and the added halves keep
      // the logarithm finite at both ends. With 20 items a score of 10 gives 0 and a score of 20
      // gives 0.6 log(41), about 2.23.
      row[layout.score_block] = 0.6 * std::log((score + 0.5) / (J - score + 0.5));
      row[layout.factor_matrix] = row[layout.jacobian] = 0.5;
    }
    table->append_row(table, table->row_size, table->row_size);
    // Counts are weighted by frequency, so they count persons rather than patterns, which is what
    // number_parameters divides by the number of persons.
    for (int j = 0; j < J; ++j) fx.category_counts[j][codes[j]] += static_cast<int32_t>(frequency);
  };
  // Only one of the two containers has been filled, depending on spec.collapse, so one of these
  // loops does nothing. Collapsed patterns come out in the map's sorted order.
  for (const auto &[codes, frequency] : collapsed) append(codes, frequency);
  for (const auto &codes : rows) append(codes, 1.0);
  table->close_table(table);
  fx.state.pattern_count = table->row_count;
  fx.state.total_frequency = spec.persons;
  ObservationCounts &totals = fx.state.obs_totals;
  totals.frequencies_used = spec.persons;
  totals.complete_patterns = table->row_count;
  totals.complete_frequencies = spec.persons;
}

// A parameter's number is its index in start_, with the free ones in front. A 2PL of 20 items has
// 40 free parameters, numbers 0 to 39 (item j has intercept 2j and slope 2j + 1), and 62 fixed
// ones, numbers 40 to 101.
void BenchModel::number_parameters() {
  const int J = spec.items, K = spec.categories;
  const bool pc = spec.kind == Kind::PartialCredit;
  // Free: per item its intercepts, then its slope, then (3PL) its guessing.
  std::vector<double> free, fixed;
  auto free_number = [&](double value) {
    free.push_back(value);
    return static_cast<int32_t>(free.size() - 1);
  };
  // Fixed parameters can be numbered only once the free count is known, so their slots wait here
  // with their values. The slots point into the number vectors, which therefore get their full
  // size before the loop.
  std::vector<std::pair<int32_t *, double>> fixed_slots;
  auto fixed_number = [&](int32_t *slot, double value) { fixed_slots.push_back({slot, value}); };
  intercepts_.assign(static_cast<size_t>(J) * K, 0);
  slopes_.assign(J, 0);
  guessing_.assign(J, 0);
  ceiling_.assign(J, 0);
  means_.assign(1, 0);
  covs_.assign(1, 0);
  const double N = static_cast<double>(spec.persons);
  for (int j = 0; j < J; ++j) {
    double below = 0.0;
    for (int k = 0; k < K; ++k) {
      int32_t *slot = &intercepts_[static_cast<size_t>(j) * K + k];
      below += fx.category_counts[j][k];
      // Partial credit fixes the first category at 0, the other kinds the last, whose cumulative
      // proportion is 1 and has no finite logit. For the others, 3,000 of 10,000 persons in
      // category 0 start its intercept at log(0.3 / 0.7), about -0.85; the clamp keeps starts
      // within about 4.6 of zero.
      if (pc ? k == 0 : k == K - 1) {
        fixed_number(slot, 0.0);
        continue;
      }
      // Cumulative intercepts from the marginal proportions; steps at 0.
      const double p = std::clamp(below / N, 0.01, 0.99);
      *slot = free_number(pc ? 0.0 : std::log(p / (1.0 - p)));
    }
    slopes_[j] = free_number(1.0);
    if (spec.kind == Kind::ThreeParameter)
      guessing_[j] = free_number(0.2);
    else
      fixed_number(&guessing_[j], 0.0);
    fixed_number(&ceiling_[j], 1.0);
  }
  fixed_number(&means_[0], 0.0);
  fixed_number(&covs_[0], 1.0);
  free_count_ = static_cast<int>(free.size());
  start_ = free;
  for (auto &[slot, value] : fixed_slots) {
    *slot = static_cast<int32_t>(start_.size());
    start_.push_back(value);
  }
  estimates_ = start_;
  const size_t P = start_.size();
  // The gradient covers the free parameters only, while the vectors below also have entries for
  // the fixed ones.
  gradient_.assign(free_count_, 0.0);
  previous_ = start_;
  lower_.assign(P, MISSING_STANDARD);
  upper_.assign(P, MISSING_STANDARD);
  std_errors_.assign(P, MISSING_STANDARD);
  p_values_.assign(P, MISSING_STANDARD);

  ModelBlock &m = fx.model;
  m.parameter_numbers[KIND_GUESSING] = guessing_.data();
  m.parameter_numbers[KIND_CEILING] = ceiling_.data();
  m.parameter_numbers[KIND_INTERCEPT] = intercepts_.data();
  m.parameter_numbers[KIND_SLOPE] = slopes_.data();
  m.parameter_numbers[KIND_LATENT_MEAN] = means_.data();
  m.parameter_numbers[KIND_LATENT_COV] = covs_.data();
  m.mean_parameter_index = means_.data();
  m.cov_parameter_index = covs_.data();
  m.free_parameter_count = free_count_;
  m.parameter_count = static_cast<int>(P);
  ParamVectors &v = fx.state.param_vectors;
  v.free_count = free_count_;
  v.count = static_cast<int>(P);
  v.estimates = estimates_.data();
  v.previous = previous_.data();
  v.gradient = gradient_.data();
  v.lower = lower_.data();
  v.upper = upper_.data();
  v.std_errors = std_errors_.data();
  v.p_values = p_values_.data();
}

// Every call begins again at the starting values with cleared results, so repeated timings do the
// same work. Afterwards estimates() returns what the fit left there.
int BenchModel::fit() {
  estimates_ = start_;
  fx.state.param_vectors.estimates = estimates_.data();
  fx.state.fit_results = FitResults{};
  return fit_model(&instance_);
}

int BenchModel::information() {
  estimates_ = start_;
  // The first call moves by -1e-9, the next by +1e-9. The counter is shared by the three
  // evaluating methods, so consecutive calls differ in their point even when the methods are
  // mixed.
  estimates_[0] += (++evaluations_ % 2 == 0 ? 1e-9 : -1e-9);
  const size_t n = static_cast<size_t>(free_count_);
  information_gradient_.assign(n, 0.0);
  // The Hessian is a packed triangle: 40 free parameters take 820 entries.
  information_hessian_.assign(n * (n + 1) / 2, 0.0);
  optimizer_.current.dimension = free_count_;
  optimizer_.current.gradient = information_gradient_.data();
  optimizer_.current.hessian = information_hessian_.data();
  return observed_information_callback(&optimizer_);
}

int BenchModel::evaluate_em(bool hessian) {
  estimates_ = start_;
  estimates_[0] += (++evaluations_ % 2 == 0 ? 1e-9 : -1e-9);
  // The previous estimates stay at the unmoved start, the point of the E-step, while the current
  // ones carry the small step.
  previous_ = start_;
  const size_t n = static_cast<size_t>(free_count_);
  em_hessian_.resize(n * (n + 1) / 2);
  ParamVectors &v = fx.state.param_vectors;
  v.previous = previous_.data();
  v.hessian = em_hessian_.data();
  fx.state.em_mode = 1;
  fx.state.want_gradient = 1;
  fx.state.want_hessian = hessian ? 1 : 0;
  const int result = evaluate_objective(&optimizer_);
  // The flags are cleared because the same model is kept for later runs: evaluate() sets only the
  // gradient flag and relies on the EM and Hessian flags being off.
  fx.state.want_gradient = fx.state.want_hessian = 0;
  fx.state.em_mode = 0;
  return result;
}

int BenchModel::evaluate(bool gradient) {
  estimates_ = start_;
  estimates_[0] += (++evaluations_ % 2 == 0 ? 1e-9 : -1e-9);
  fx.state.want_gradient = gradient ? 1 : 0;
  const int result = evaluate_objective(&optimizer_);
  fx.state.want_gradient = 0;
  return result;
}

}  // namespace benchmodel
