/* Option values and data-set handles read from the PROC statement. Values the
   engine needs land in the ModelBlock; what only the front end and the output
   use is kept here. */
#ifndef VEK_FRONT_PROC_OPTIONS_H
#define VEK_FRONT_PROC_OPTIONS_H

#include <cstdint>

#include "platform/host_data.h"

struct OptionBlock {
  HostDataSet *data;      /* DATA= */
  HostDataSet *inmodel;   /* INMODEL= */
  HostDataSet *out;       /* OUT= */
  HostDataSet *outmodel;  /* OUTMODEL= */
  HostWriter *out_writer;
  double *out_scores;     /* the OUT= score columns are bound to it; main pool, null until OUT= is ready */
  uint8_t out_refused;    /* OUT= could not be set up; no BY group writes it */
  HostWriter *outmodel_writer;
  uint8_t score_only;     /* INMODEL(SCORE)= */
  uint8_t by_variables;   /* BY variables are given */
  int by_count;
  const int32_t *by_numbers; /* DATA= variable numbers, kept by the parse tree */
  HostCountedText data_label; /* DATA= attribute 81; ModelBlock.data_set_name points into it */

  /* Given bytes: the INMODEL= conflicts and the role set-up test them. */
  uint8_t rorder_given;
  uint8_t descending_given;
  uint8_t link_given;
  uint8_t response_model_given;
  uint8_t nfactor_given;
  uint8_t rotation_given;
  int nfactor;            /* NFACTOR=, 1 */
  int response_model;     /* RESFUNC=: default ResponseModel, 5 (GRADED) */
  int link;               /* 0 logit, 1 probit */
  int rotation;           /* RotationCode, 2 (VARIMAX) */
  int technique;          /* TechniqueCode; 1 = NONE; copy of ModelBlock.technique */
  int estimation_flag;    /* copy of ModelBlock.estimation_flag */

  /* Print flags, copies of ModelBlock.print_flags that the front end tests. */
  uint8_t noprint;
  uint8_t noitprint;
  uint8_t pinitial;
  uint8_t itemstat;
  uint8_t polychoric_table;
  uint8_t polychoric_plot;
  uint8_t plots_all;
  uint8_t scree;
  uint8_t plots_given;    /* PLOTS named at all */
  uint8_t outline;        /* heat-map outline, on unless OUTLINE=OFF */
  int item_fit_setting;   /* 10 */

  double priors[6];       /* guessing, ceiling, slope: location and weight or variance each */

  const char *generated_name_stem; /* stem of generated parameter names, "__" */
  int generated_name_stem_length;

  int by_relation;        /* host_dataset_pair_query of DATA= and INMODEL= */
  uint8_t out_of_step;    /* DATA= BY group without a matching INMODEL= group */
};

#endif
