/* Adaptive integrator for smooth integrands over the whole line, a half-line
   [a, inf) or a finite interval [a, b]: the range is mapped onto the t-line and
   the trapezoidal rule in t is refined by halving the step. */
#ifndef VEK_COMMON_ADAPTIVE_INTEGRATOR_H
#define VEK_COMMON_ADAPTIVE_INTEGRATOR_H

/* Returns 0 and stores the value, or nonzero on failure. */
typedef int (*Integrand)(double x, void *params, double *value);

enum IntegrationRange {
  RANGE_WHOLE_LINE = 1,  /* x = c + t */
  RANGE_HALF_LINE = 2,   /* [a, inf): x = a + c e^t */
  RANGE_FINITE = 3       /* [a, b]: x = (a + b s) / (1 + s), s = c e^t */
};

/* The relative test uses tolerance^(3/4) instead of tolerance^(1/2) with this switch. */
inline constexpr int TIGHT_TOLERANCE_SWITCH = 1234567;

/* Zero-filled by the caller before the inputs are set. Pointer-sized fields make
   it 232 bytes here, against 224 on a 32-bit build. */
struct IntegrationRecord {
  double sum;               /* work: running sum of the current pass */
  double tolerance;         /* input: relative tolerance tau */
  double tail_threshold;    /* work: tau / 3 */
  double last_value;        /* work: the last weighted integrand value */
  double reference;         /* work: what a value at a collapsed abscissa is judged against */
  double lower;             /* input: a */
  double upper;             /* input: b (finite range only) */
  double width;             /* work: b - a */
  double estimate;          /* output: the current estimate */
  int positive_points;      /* work: points of the current level on each side */
  int negative_points;
  int overflow;             /* output: 1 once a sum exceeded 2^512 */
  int strict;               /* input: a collapsed abscissa with a non-negligible last value fails */
  double centre;            /* input: the abscissa of t = 0; replaced by the map constant */
  double initial_step;      /* input: h0 */
  double step, half_step;   /* work */
  int max_halvings;         /* input */
  int halvings;             /* work */
  int range_type;           /* input: IntegrationRange */
  int test_mode;            /* input: 0 also accepts an absolute change below tau, 1 only relative */
  double relative_change;   /* output: relative change of the last halving */
  double log_base;          /* input of the log-scale option */
  double inverse_log_base;  /* work: 1 / ln(log_base) */
  int exponent_seen;        /* work */
  int exponent;             /* input/output: scale exponent the integrand reports values in */
  int log_scale;            /* input: nonzero switches the log-scale option on */
  void *params;             /* input: handed to the integrand */
  Integrand integrand;      /* input */
  double log_of_base;       /* work: ln(log_base) */
  int max_points;           /* input: points per side, raised to at least 32767 */
  int log_stop;             /* input: with test mode 1, a log-scale estimate below tau is accepted */
  int tolerance_switch;     /* input: TIGHT_TOLERANCE_SWITCH or anything else */
  int endpoint_hit;         /* output: 1 once an abscissa collapsed onto an endpoint */
  double collapsed_abscissa;  /* output: abscissa at that moment */
  double collapsed_value;     /* output: last value at that moment */
};
static_assert(sizeof(IntegrationRecord) == 232, "layout of the integration record");

/* 0 with the integral in *result, or 1 on failure (*result untouched; the record
   shows the state reached). */
int adaptive_integrate(IntegrationRecord *record, double *result);

/* exp(t) at the abscissae of the first level and the first few halvings for one
   initial step, each from the expression the integrator itself evaluates, so that
   a caller integrating many times with that step over a mapped range spends one
   exponential less per point with the same result to the bit. */
inline constexpr int EXP_TABLE_FIRST_POINTS = 128;  /* first-level points per side */
inline constexpr int EXP_TABLE_HALVINGS = 3;
inline constexpr int EXP_TABLE_SIDE = EXP_TABLE_FIRST_POINTS << EXP_TABLE_HALVINGS;
struct StepExponentials {
  double initial_step;
  /* Per side: the first level's j = 1..F at [0, F), then halving L's midpoints
     j = 0..F 2^(L-1) - 1 at [F 2^(L-1), F 2^L). */
  double positive[EXP_TABLE_SIDE];
  double negative[EXP_TABLE_SIDE];
};

void fill_step_exponentials(StepExponentials *table, double initial_step);

/* adaptive_integrate, taking exp(t) from the table where it holds the point; a
   table made for another initial step is not used. */
int adaptive_integrate_tabled(IntegrationRecord *record, const StepExponentials *table, double *result);

#endif
