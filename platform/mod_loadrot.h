/* Host module loadrot: factor extraction from a correlation matrix, eigenvalues of a
   symmetric matrix and rotation of a loading matrix, as the engine loads it by
   name. Matrices cross as packed lower triangles by rows; loadings item-major. */
#ifndef VEK_MOD_LOADROT_H
#define VEK_MOD_LOADROT_H

#include "platform/host_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FactorSolver FactorSolver;

/* Status results of the solver operations (0 = success). */
enum {
  LOADROT_OK = 0,
  LOADROT_NO_MEMORY = 1,
  LOADROT_BAD_ARGUMENT = 2,     /* null record, counts out of range, wrong byte count, non-finite input */
  LOADROT_UNKNOWN_ITEM = 3,     /* item code the operation does not know */
  LOADROT_BUFFER_TOO_SMALL = 4, /* get_item: *size then holds the bytes needed */
  LOADROT_NOT_AVAILABLE = 5,    /* result not computed, or an operation not provided */
  LOADROT_NOT_CONVERGED = 6,    /* iteration limit reached; the last iterate stays readable */
  LOADROT_UNKNOWN_METHOD = 7,   /* method code not provided */
  LOADROT_NUMERICAL_FAILURE = 8 /* the run broke down; the error codes say how */
};

/* Item codes of get_item and set_item. */
enum {
  LOADROT_ITEM_VARIABLES = 1,            /* set: int, number of variables J */
  LOADROT_ITEM_FACTORS = 2,              /* set: int, number of factors F */
  LOADROT_ITEM_UNIQUE_VARIANCES = 3,     /* get: n doubles from the extraction */
  LOADROT_ITEM_LOADINGS = 4,             /* get: n x k doubles, item-major (extracted or rotated) */
  LOADROT_ITEM_INPUT_LOADINGS = 5,       /* set: J x F doubles, item-major, to rotate */
  LOADROT_ITEM_ROW_NORMALIZATION = 7,    /* set, no value: Kaiser row normalization while rotating */
  LOADROT_ITEM_REFLECT_FACTORS = 9,      /* set, no value: reflect factors to positive loading sums */
  LOADROT_ITEM_MATRIX = 10,              /* set: packed n x n matrix, n(n+1)/2 doubles */
  LOADROT_ITEM_FACTOR_CORRELATIONS = 15, /* get: packed F x F, after an oblique rotation */
  LOADROT_ITEM_EIGENVALUES = 16,         /* get: n doubles, eigenvalues of item 10, descending */
  LOADROT_ITEM_ROTATION_MATRIX = 17,     /* get: F x F doubles by rows, after a rotation:
                                            rotated loadings = input loadings x this matrix */
  LOADROT_ITEM_ERROR_COUNT = 18,         /* get: int, error codes of the last failed run */
  LOADROT_ITEM_ERROR_CODES = 19,         /* get: that many ints */
  LOADROT_ITEM_ITERATIONS = 20,          /* get: int, iterations of the last run */
  LOADROT_ITEM_CONVERGENCE = 21,         /* get: double, the last run's convergence measure
                                            (rotation: squared norm of the projected
                                            gradient) */
  LOADROT_ITEM_CRITERION = 22            /* get: double, rotation criterion at the result */
};

/* Extraction method codes (FactorExtractionOptions.method). */
enum { LOADROT_EXTRACT_PRINCIPAL_AXIS = 5 };

/* Rotation method codes (FactorRotationOptions.method). */
enum {
  LOADROT_QUARTIMAX = 1,
  LOADROT_VARIMAX = 2,
  LOADROT_BIQUARTIMAX = 3,
  LOADROT_EQUAMAX = 4,
  LOADROT_PARSIMAX = 5,
  LOADROT_QUARTIMIN = 7,
  LOADROT_BIQUARTIMIN = 8,
  LOADROT_COVARIMIN = 9,
  LOADROT_OBQUARTIMAX = 10,
  LOADROT_OBVARIMAX = 11,
  LOADROT_OBBIQUARTIMAX = 12,
  LOADROT_OBEQUAMAX = 13,
  LOADROT_OBPARSIMAX = 14,
  LOADROT_PROMAX_TARGET = 22, /* second run of a promax rotation, after varimax */
  LOADROT_NO_ROTATION = 25
};

/* Error codes recorded by a failed run (items 18 and 19). */
enum {
  LOADROT_ERROR_INPUT = 10,          /* rotation: input loadings missing or not of J x F */
  LOADROT_ERROR_NOT_CONVERGED = 20,  /* rotation: iteration limit reached */
  LOADROT_ERROR_CRITERION = 21,      /* rotation: criterion or gradient not finite */
  LOADROT_ERROR_SINGULAR = 22,       /* rotation: an oblique rotation matrix lost its rank */
  LOADROT_ERROR_CORRELATIONS = 23,   /* promax: factor correlations could not be formed */
  LOADROT_ERROR_FACTOR_COUNT = 31,   /* rotation: fewer than two factors */
  LOADROT_ERROR_METHOD = 32,         /* rotation: method code not provided */
  LOADROT_ERROR_MEMORY = 33,         /* rotation: memory ran out */
  LOADROT_ERROR_GENERAL = -9999      /* any other reason */
};

/* Handed to create_factor_solver. Extraction: options 1, 0, 1; input kind 1; n; k;
   the packed matrix; 0; 0; 1e-10; 1e-16. Rotation: options 1, 0; input kind 1; J; F;
   no matrix; 1e-10; 1e-16. */
typedef struct FactorSolverDescriptor {
  uint8_t options[3];   /* recorded; the solver does not depend on them */
  int32_t input_kind;   /* 1: correlations */
  int32_t variables;
  int32_t factors;
  const double *matrix; /* packed variables x variables, copied at creation, or null */
  int32_t reserved1;
  int32_t reserved2;
  double convergence;   /* largest change between iterations that counts as converged */
  double singularity;   /* smallest eigenvalue, relative to the largest, for squared multiple correlations */
} FactorSolverDescriptor;
static_assert(sizeof(FactorSolverDescriptor) == 48, "64-bit layout of the descriptor");

/* Handed to extract_factors: 5; 1; 1, 0; 200; 0, 0; k; 0; two missing values; zeros. */
typedef struct FactorExtractionOptions {
  int32_t method;                 /* LOADROT_EXTRACT_PRINCIPAL_AXIS */
  int32_t prior_communalities;    /* 1: squared multiple correlations */
  uint8_t switches[2];            /* recorded */
  int32_t max_iterations;         /* at least 1 */
  intptr_t reserved_words[2];
  int32_t factors;                /* 1 .. variables; 0 takes the descriptor's */
  int32_t reserved3;
  double convergence;             /* a missing value (NaN) takes the descriptor's */
  double singularity;             /* likewise */
  double reserved[4];
} FactorExtractionOptions;
static_assert(sizeof(FactorExtractionOptions) == 88, "64-bit layout of the extraction options");

/* Handed to run_factor_solver: method; 1, 1, 0; the iteration limit; 0; three missing
   values; the promax power 3.0; the convergence criterion; four missing values. The
   promax step (LOADROT_PROMAX_TARGET) rotates the result of the run before it when that
   was a rotation, else the input loadings. */
typedef struct FactorRotationOptions {
  int32_t method;          /* rotation method code */
  uint8_t switches[3];
  int32_t max_iterations;  /* 0 and up */
  int32_t reserved;
  double unused_a[3];      /* missing values */
  double power;            /* promax power, at least 1 */
  double convergence;      /* bound on the squared norm of the projected gradient; a
                              missing value (NaN) takes the descriptor's */
  double unused_b[4];      /* missing values */
} FactorRotationOptions;
static_assert(sizeof(FactorRotationOptions) == 88, "64-bit layout of the rotation options");

struct FactorSolver {
  /* Frees the solver and clears the handle; null address or handle: nothing. */
  int (*destroy_factor_solver)(FactorSolver **solver);
  /* Rotates item 5 (J x F); results in items 4, 17, 20 to 22 and, for oblique methods,
     15. Items 7 and 9 given before apply. */
  int (*run_factor_solver)(FactorSolver *solver, const FactorRotationOptions *options);
  /* Extracts factors from the matrix; results in items 4 and 3. */
  int (*extract_factors)(FactorSolver *solver, const FactorExtractionOptions *options);
  /* Drops every result (loadings, unique variances, eigenvalues, correlations, errors);
     the inputs stay. */
  int (*release_solver_results)(FactorSolver *solver, int which);
  /* *size: capacity of buffer in bytes on entry, bytes of the item on return. A null
     buffer only measures. */
  int (*get_item)(FactorSolver *solver, int code, void *buffer, int *size, intptr_t reserved1,
                  intptr_t reserved2);
  /* bytes: 0 for the items without a value. */
  int (*set_item)(FactorSolver *solver, int code, const void *value, int bytes);
  void *state; /* the module's own */
};

typedef struct LoadrotModule {
  ExtModuleHead head;
  /* Returns the solver, or null for an unusable descriptor or when memory ran out. */
  FactorSolver *(*create_factor_solver)(struct LoadrotModule *module,
                                        const FactorSolverDescriptor *descriptor, intptr_t reserved);
} LoadrotModule;

#ifdef __cplusplus
}
#endif

#endif
