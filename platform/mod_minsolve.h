/* Host module minsolve: nonlinear minimization of a smooth objective with optional
   box bounds, driven through caller callbacks, and the covariance (inverse Hessian)
   at the solution. Matrices cross as packed lower triangles by rows. */
#ifndef VEK_MOD_MINSOLVE_H
#define VEK_MOD_MINSOLVE_H

#include "platform/host_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Optimizer Optimizer;

/* Technique codes (OptimizerOptions.technique). */
enum {
  MINSOLVE_TECH_NONE = 1,   /* evaluate at the start point only */
  MINSOLVE_TECH_NEWRAP = 3, /* Newton-Raphson with a line search */
  MINSOLVE_TECH_NRRIDG = 4, /* ridged Newton-Raphson */
  MINSOLVE_TECH_QUANEW = 10, /* quasi-Newton, BFGS update of the inverse Hessian */
  MINSOLVE_TECH_CONGRA = 13, /* conjugate gradient, Polak-Ribiere with restarts */
  MINSOLVE_TECH_NMSIMP = 14  /* Nelder-Mead simplex, no derivatives */
};

/* Results of run_optimizer: 1..7 a convergence criterion was met, negative a failure
   (-1..-10 are the ones the engine has messages for). */
enum {
  MINSOLVE_ABSGCONV = 1,          /* largest gradient element <= ABSGCONV */
  MINSOLVE_GCONV = 2,             /* g'H^-1 g / max(|f|, FSIZE) <= GCONV */
  MINSOLVE_ABSFCONV = 3,          /* |f - f_previous| <= ABSFCONV */
  MINSOLVE_FCONV = 4,             /* |f - f_previous| / max(|f_previous|, FSIZE) <= FCONV */
  MINSOLVE_XCONV = 5,             /* relative parameter change <= the keyword-less criterion */
  MINSOLVE_SIMPLEX_SIZE = 6,      /* Nelder-Mead: simplex diameter below its tolerance */
  MINSOLVE_NO_OPTIMIZATION = 7,   /* technique NONE, or no parameters: start point evaluated */
  MINSOLVE_MAX_ITERATIONS = -1,
  MINSOLVE_MAX_FUNCTION_CALLS = -2,
  MINSOLVE_START_NOT_EVALUATED = -3, /* the objective failed (or was not finite) at the start */
  MINSOLVE_GRADIENT_FAILED = -4,
  MINSOLVE_HESSIAN_FAILED = -5,
  MINSOLVE_NO_IMPROVING_STEP = -6,   /* ridged Newton or simplex: no trial point decreased f */
  MINSOLVE_LINE_SEARCH_FAILED = -7,
  MINSOLVE_SINGULAR_HESSIAN = -8,
  MINSOLVE_INFEASIBLE = -9,          /* a lower bound above its upper bound */
  MINSOLVE_NO_MEMORY = -10,
  MINSOLVE_INVALID_OPTIONS = -11,    /* unknown technique, negative dimension, no start vector,
                                        no objective callback; apply_options not called */
  MINSOLVE_STOPPED_BY_HOOK = -12     /* the iteration hook returned nonzero */
};

/* Indices of Optimizer.criteria, the measures at the last point. Status s = 1..7 was
   met by entry {0, 1, 6, 4, 2, 7, 5}[s - 1]; entry 3 belongs to no status. */
enum {
  MINSOLVE_CRIT_ABSGCONV = 0,
  MINSOLVE_CRIT_GCONV = 1,
  MINSOLVE_CRIT_XCONV = 2,
  MINSOLVE_CRIT_ABSXCONV = 3, /* largest absolute parameter change, for information */
  MINSOLVE_CRIT_FCONV = 4,
  MINSOLVE_CRIT_NONE = 5,     /* 0 after a run without optimization */
  MINSOLVE_CRIT_ABSFCONV = 6,
  MINSOLVE_CRIT_SIMPLEX = 7,
  MINSOLVE_CRITERIA_COUNT = 8
};

/* Indices of OptimizerOptions.criteria; NaN (any missing value) takes the default:
   keyword-less 0 (off), FCONV 2.220446049250313e-16, ABSFCONV 0 (off), GCONV 1e-8,
   ABSGCONV 1e-5. A criterion <= 0 is not tested. */
enum {
  MINSOLVE_OPT_XCONV = 0,
  MINSOLVE_OPT_FCONV = 1,
  MINSOLVE_OPT_ABSFCONV = 2,
  MINSOLVE_OPT_GCONV = 3,
  MINSOLVE_OPT_ABSGCONV = 4,
  MINSOLVE_OPTION_CRITERIA = 5
};

/* OptimizerOptions.flags bits. */
enum {
  /* Trial points go to a buffer of the module (Optimizer.current.x) and the start
     vector receives only the result; clear, the start vector itself is the point. */
  MINSOLVE_FLAG_PRIVATE_POINT = 0x1,
  /* restart_optimizer drops the quasi-Newton curvature of the last run, as it always
     does for a problem with bounds; clear, an unbounded problem keeps it. */
  MINSOLVE_FLAG_FRESH_RESTART = 0x2
};

/* Covariance settings: OptimizerOptions.covariance_mode, Optimizer.covariance_kind,
   Optimizer.covariance_setting. */
enum {
  MINSOLVE_COV_INVERSE_HESSIAN = 1,    /* the modes callers pass (1 and 8) both give the */
  MINSOLVE_COV_INVERSE_HESSIAN_FIT = 8, /* inverse of the Hessian at the current point */
  MINSOLVE_COV_PACKED_LOWER = 2,       /* kind: packed lower triangle by rows */
  MINSOLVE_FD_FORWARD = 1,             /* setting: forward differences of the gradient */
  MINSOLVE_FD_CENTRAL = 2              /* setting: central differences of the gradient */
};

/* Each callback computes at the current point (Optimizer.current.x, which is the start
   vector unless MINSOLVE_FLAG_PRIVATE_POINT), returns 0 on success and advances its
   own counter. The objective stores f in Optimizer.objective; the gradient callback
   fills current.gradient (it may also store f); the Hessian callback fills
   current.gradient and current.hessian (packed). The gradient and Hessian callbacks
   do not rely on a preceding objective call at the same point. */
typedef int (*OptimizerFunction)(Optimizer *optimizer);

typedef struct OptimizerCallbacks {
  OptimizerFunction objective;      /* required */
  OptimizerFunction gradient;       /* null: central finite differences of the objective */
  OptimizerFunction hessian;        /* null: finite differences of the gradient; quasi-Newton
                                       calls it once, for its starting inverse Hessian */
  OptimizerFunction iteration_hook; /* after the start point (iteration 0) and after every
                                       iteration; nonzero stops the run */
} OptimizerCallbacks;
static_assert(sizeof(OptimizerCallbacks) == 4 * sizeof(void *), "four callbacks");

typedef struct OptimizerOptions {
  uint32_t flags;              /* MINSOLVE_FLAG_* bits */
  uint8_t bounds;              /* nonzero: lower and upper apply */
  int32_t technique;           /* MINSOLVE_TECH_* */
  int32_t dimension;           /* n, the length of the start and bound vectors */
  int32_t switches[2];         /* [0] call the gradient callback, [1] the Hessian callback
                                  (1 = when installed, 0 = finite differences instead) */
  double max_iterations;       /* NaN: default of the technique */
  double max_function_calls;   /* objective calls, finite differences included, of the search;
                                  one more may evaluate the returned point; NaN: default */
  double criteria[MINSOLVE_OPTION_CRITERIA]; /* MINSOLVE_OPT_* */
  double *start;               /* n doubles: start point on entry, result on return */
  const double *lower;         /* n doubles or null; NaN or -inf: no bound */
  const double *upper;
  void *user_context;          /* the caller's; the module never reads it */
  int32_t covariance_mode;     /* MINSOLVE_COV_INVERSE_HESSIAN or _FIT */
} OptimizerOptions;
static_assert(sizeof(OptimizerOptions) == 120, "64-bit layout of the optimizer options");

typedef struct OptimizerPoint {
  int32_t dimension;
  double *x;        /* n doubles: the point the callbacks evaluate */
  double objective; /* f at the accepted point */
  double *gradient; /* n doubles, written by the gradient callback */
  double *hessian;  /* n(n+1)/2 doubles, written by the Hessian callback */
} OptimizerPoint;
static_assert(sizeof(OptimizerPoint) == 40, "64-bit layout of the current point");

struct Optimizer {
  /* Fills an options record with the defaults (a zeroed record with switches 1, no
     bounds, technique QUANEW, missing limits and criteria, covariance mode 1). */
  int (*set_defaults)(Optimizer *optimizer, OptimizerOptions *options);
  /* Another run from the current point after the objective changed: drops the
     previous objective, and the quasi-Newton curvature of a problem with bounds or
     with MINSOLVE_FLAG_FRESH_RESTART (others start from it); limits count afresh. */
  int (*restart_optimizer)(Optimizer *optimizer);
  /* Frees the optimizer and clears the handle; null address or handle: nothing. */
  int (*destroy_optimizer)(Optimizer **handle);
  /* Back to the state after create_optimizer: default options, no callbacks. */
  int (*reset_optimizer)(Optimizer *optimizer);
  /* Checks the options and sizes the buffers; 0 or a negative status. */
  int (*apply_options)(Optimizer *optimizer);
  /* Minimizes from the start vector; returns and stores the status. On return the
     last callback evaluation was at the returned point. */
  int (*run_optimizer)(Optimizer *optimizer);
  /* current.gradient := central differences of the objective at current.x; 0 or a
     negative status. */
  int (*finite_difference_gradient)(Optimizer *optimizer);
  /* covariance := inverse Hessian at current.x; 0 on success, nonzero (a negative
     status) when the Hessian cannot be had or is singular. */
  int (*compute_covariance)(Optimizer *optimizer);

  OptimizerCallbacks callbacks;
  OptimizerOptions options;
  OptimizerPoint current;
  double objective;            /* the objective callback's result slot */
  double iteration;            /* iterations done in this run */
  double max_gradient;         /* largest |gradient| element among the free coordinates */
  double criteria[MINSOLVE_CRITERIA_COUNT]; /* MINSOLVE_CRIT_* */
  int32_t objective_calls;     /* advanced by the callbacks; zeroed by apply_options */
  int32_t gradient_calls;
  int32_t hessian_calls;
  int32_t function_calls;      /* objective calls made by this run, counted by the module */
  int32_t covariance_kind;     /* MINSOLVE_COV_PACKED_LOWER */
  int32_t covariance_setting;  /* MINSOLVE_FD_CENTRAL or _FORWARD */
  double fd_step;              /* relative step of the covariance's gradient differences;
                                  0 or NaN: the cube root of the machine epsilon */
  double *covariance;          /* packed n(n+1)/2 after compute_covariance succeeded */
  int32_t status;              /* of the last run_optimizer */
  void *state;                 /* the module's own */
};
static_assert(sizeof(Optimizer) == 400, "64-bit layout of the optimizer");

typedef struct MinsolveModule {
  ExtModuleHead head;
  /* Returns a new optimizer with default options, or null when memory ran out. */
  Optimizer *(*create_optimizer)(struct MinsolveModule *module, intptr_t reserved);
} MinsolveModule;

#ifdef __cplusplus
}
#endif

#endif
