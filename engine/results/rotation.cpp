/* rotate_slopes: each group's slope estimates rotated by loadrot with the requested
   method; oblique methods also give the factor correlations. A failed group reports
   the solver's error codes, drops its rotated arrays and stops the rotation. */
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/results/latent_results.h"
#include "engine/state/group_items.h"
#include "engine/state/report_message.h"
#include "include/missing_values.h"
#include "platform/mod_loadrot.h"

namespace {

// Rotates each group's slope estimates with the external solver and stores the result in that
// group's rotated planes. rotate_slopes walks the groups; for each one rotate_group creates a
// solver, loads the slopes, runs the method found in METHODS and reads back the loadings and, for
// oblique methods, the factor correlations. The slope planes must be filled beforehand, so
// unpack_latent_results comes first. A failure is reported, marked in the state's rotation_failed,
// which export_latent_results reads, and ends the walk.
constexpr double SOLVER_CONVERGENCE = 1e-10;
constexpr double SOLVER_SINGULARITY = 1e-16;
constexpr double PROMAX_POWER = 3.0;
constexpr int ROTATE_PROMAX = 11; /* RotationCode of PROMAX */
constexpr uint32_t MSG_ROTATION_INTERNAL = 0x863ff8ebu;

// oblique decides whether the factor correlations are read back after the run.
struct MethodEntry {
  int rotation; /* RotationCode */
  int method;   /* solver method code */
  bool oblique;
};

// PROMAX is listed with the varimax method because that is only its first pass; run_rotation adds
// the target pass. It is still marked oblique, since its final result has correlated factors.
constexpr MethodEntry METHODS[] = {
    {1, LOADROT_QUARTIMAX, false},      {2, LOADROT_VARIMAX, false},        {3, LOADROT_BIQUARTIMAX, false},
    {4, LOADROT_EQUAMAX, false},        {5, LOADROT_PARSIMAX, false},       {10, LOADROT_NO_ROTATION, false},
    {ROTATE_PROMAX, LOADROT_VARIMAX, true}, {20, LOADROT_QUARTIMIN, true},  {21, LOADROT_BIQUARTIMIN, true},
    {22, LOADROT_COVARIMIN, true},      {23, LOADROT_OBQUARTIMAX, true},    {24, LOADROT_OBVARIMAX, true},
    {25, LOADROT_OBBIQUARTIMAX, true},  {26, LOADROT_OBEQUAMAX, true},      {27, LOADROT_OBPARSIMAX, true},
};

/* An unknown rotation passes method 0 and counts as orthogonal. */
MethodEntry method_of(int rotation) {
  for (const MethodEntry &entry : METHODS)
    if (entry.rotation == rotation) return entry;
  return MethodEntry{rotation, 0, false};
}

// Pairs a solver error code with the engine message that reports it; a code without an entry is
// passed over.
struct ErrorMessage {
  int code;
  uint32_t id;
};

constexpr ErrorMessage ERROR_MESSAGES[] = {
    {LOADROT_ERROR_INPUT, 0x863ff8ecu},        {LOADROT_ERROR_NOT_CONVERGED, 0x863ff8edu},
    {LOADROT_ERROR_CRITERION, 0x863ff8eeu},    {LOADROT_ERROR_SINGULAR, 0x863ff8efu},
    {LOADROT_ERROR_CORRELATIONS, 0x863ff8f0u}, {LOADROT_ERROR_FACTOR_COUNT, 0x863ff8f1u},
    {LOADROT_ERROR_METHOD, 0x863ff8f2u},       {LOADROT_ERROR_MEMORY, 0x863ff8f3u},
    {LOADROT_ERROR_GENERAL, MSG_ROTATION_INTERNAL},
};

// Fields not set here stay zero from the initialisation. The tolerances are fixed, while the
// rotation's own convergence limit comes from the model in rotation_options.
FactorSolverDescriptor rotation_descriptor(int J, int F) {
  FactorSolverDescriptor descriptor{};
  descriptor.options[0] = 1;
  descriptor.input_kind = 1;
  descriptor.variables = J;
  descriptor.factors = F;
  descriptor.convergence = SOLVER_CONVERGENCE;
  descriptor.singularity = SOLVER_SINGULARITY;
  return descriptor;
}

FactorRotationOptions rotation_options(const ModelBlock &model, int method) {
  FactorRotationOptions options{};
  options.method = method;
  options.switches[0] = 1;
  options.switches[1] = 1;
  options.max_iterations = model.rotation_iterations;
  // The unused slots are filled with the missing value, so they do not keep the zeros of the
  // initialisation.
  for (double &value : options.unused_a) value = MISSING_STANDARD;
  options.power = PROMAX_POWER;
  options.convergence = model.rotation_convergence;
  for (double &value : options.unused_b) value = MISSING_STANDARD;
  return options;
}

/* count doubles of an item; a read of another size is a failure. */
int read_doubles(FactorSolver *solver, int code, double *buffer, long long count) {
  // size goes in as the buffer's byte count and comes back as what the solver delivered. The
  // packed correlations of 3 factors are 6 doubles, so 48 bytes are expected, and any other size
  // turns an OK status into an error.
  int size = static_cast<int>(count * static_cast<long long>(sizeof(double)));
  const int expected = size;
  const int status = solver->get_item(solver, code, buffer, &size, 0, 0);
  return status == LOADROT_OK && size != expected ? LOADROT_BAD_ARGUMENT : status;
}

int run_rotation(FactorSolver *solver, const ModelBlock &model, const MethodEntry &entry) {
  FactorRotationOptions options = rotation_options(model, entry.method);
  int status = solver->run_factor_solver(solver, &options);
  // The second pass works on the varimax result held in the same solver, so it runs only if the
  // first succeeded. It keeps the other options and is limited to one iteration.
  if (status == LOADROT_OK && entry.rotation == ROTATE_PROMAX) {
    options.method = LOADROT_PROMAX_TARGET;
    options.max_iterations = 1;
    options.reserved = 0;
    options.power = PROMAX_POWER;
    status = solver->run_factor_solver(solver, &options);
  }
  return status;
}

/* The solver's recorded error codes as errors; returns how many were reported. */
int report_solver_errors(EngineState *state, FactorSolver *solver) {
  int count = 0;
  int size = static_cast<int>(sizeof(count));
  // Zero here, as on every early exit, makes rotate_group report the general rotation error
  // instead.
  if (solver->get_item(solver, LOADROT_ITEM_ERROR_COUNT, &count, &size, 0, 0) != LOADROT_OK || count <= 0) return 0;
  int32_t *codes = static_cast<int32_t *>(state->pool->pool_alloc(state->pool, sizeof(int32_t) * count, ALLOC_ZEROED));
  if (codes == nullptr) return 0;
  size = static_cast<int>(sizeof(int32_t)) * count;
  int reported = 0;
  if (solver->get_item(solver, LOADROT_ITEM_ERROR_CODES, codes, &size, 0, 0) == LOADROT_OK) {
    // The solver may return fewer codes than it announced, so the loop is bounded by both the
    // bytes delivered and the allocated count.
    const int read = size / static_cast<int>(sizeof(int32_t));
    for (int i = 0; i < read && i < count; ++i)
      for (const ErrorMessage &message : ERROR_MESSAGES)
        if (message.code == codes[i]) {
          report_message(state, SEVERITY_ERROR, message.id);
          ++reported;
        }
  }
  state->pool->pool_free(state->pool, codes);
  return reported;
}

// Clearing the pointer matters as much as freeing: export_latent_results tests these arrays for
// null before copying.
void drop(EngineState *state, double **array) {
  if (*array != nullptr) state->pool->pool_free(state->pool, *array);
  *array = nullptr;
}

/* One group's rotation; false when it failed (reported, rotated arrays freed). */
bool rotate_group(EngineState *state, LoadrotModule *loadrot, ResultPlanes &planes) {
  const ModelBlock &model = *state->model;
  const int J = model.item_count;
  const int F = model.factor_count;
  const long long slopes = static_cast<long long>(J) * F;
  const MethodEntry entry = method_of(model.rotation_method);
  const FactorSolverDescriptor descriptor = rotation_descriptor(J, F);
  // The solver is kept in the state as well as in the local pointer, because destroy_factor_solver
  // takes the address of the state's field.
  state->factor_solver = loadrot != nullptr ? loadrot->create_factor_solver(loadrot, &descriptor, 0) : nullptr;
  FactorSolver *solver = state->factor_solver;
  // Stays in force when the module, the solver or one of the slope planes is absent, so those
  // cases end in the failure path below.
  int status = LOADROT_NOT_AVAILABLE;
  if (solver != nullptr && planes.slopes != nullptr && planes.rotated_slopes != nullptr) {
    solver->set_item(solver, LOADROT_ITEM_VARIABLES, &J, sizeof(J));
    solver->set_item(solver, LOADROT_ITEM_FACTORS, &F, sizeof(F));
    solver->set_item(solver, LOADROT_ITEM_ROW_NORMALIZATION, nullptr, 0);
    solver->set_item(solver, LOADROT_ITEM_REFLECT_FACTORS, nullptr, 0);
    // Only the first of the three slope planes, the estimates, is passed. For 10 items and 3
    // factors that is 30 doubles, or 240 bytes.
    solver->set_item(solver, LOADROT_ITEM_INPUT_LOADINGS, planes.slopes,
                     static_cast<int>(slopes * static_cast<long long>(sizeof(double))));
    status = run_rotation(solver, model, entry);
    if (status == LOADROT_OK) status = read_doubles(solver, LOADROT_ITEM_LOADINGS, planes.rotated_slopes, slopes);
    // Orthogonal methods skip this read and leave rotated_covariances as it was.
    if (status == LOADROT_OK && entry.oblique && planes.rotated_covariances != nullptr)
      status = read_doubles(solver, LOADROT_ITEM_FACTOR_CORRELATIONS, planes.rotated_covariances,
                            static_cast<long long>(F) * (F + 1) / 2);
  }
  // OK can only come from the branch above, so solver is not null here.
  if (status == LOADROT_OK) {
    solver->destroy_factor_solver(&state->factor_solver);
    return true;
  }
  // A failure that leaves no error code of its own still says the rotation failed.
  const int reported = solver != nullptr ? report_solver_errors(state, solver) : 0;
  if (reported == 0) report_message(state, SEVERITY_ERROR, MSG_ROTATION_INTERNAL);
  if (solver != nullptr) solver->destroy_factor_solver(&state->factor_solver);
  state->factor_solver = nullptr;
  // Makes export_latent_results drop the rotated export buffers for all groups, including those
  // rotated successfully before this one.
  state->rotation_failed = 1;
  // planes is a reference into the state, so the group's own pointers are cleared.
  drop(state, &planes.rotated_slopes);
  drop(state, &planes.rotated_means);
  drop(state, &planes.rotated_covariances);
  return false;
}

}  // namespace

// With rotation switched off this returns 0 without touching the solver module. A missing module
// is not caught here but fails in the first group and returns 1.
int rotate_slopes(EngineInstance *instance) {
  EngineState *state = instance->state;
  if (state->model->rotate == 0) return 0;
  auto *loadrot = reinterpret_cast<LoadrotModule *>(state->loadrot);
  for (int g = 0; g < likelihood_group_count(state); ++g)
    if (!rotate_group(state, loadrot, latent_group_planes(state, g))) return 1;
  return 0;
}
