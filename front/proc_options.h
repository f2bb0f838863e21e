/* Option values and data-set handles read from the PROC and SCORE statements. */
#ifndef VEK_FRONT_PROC_OPTIONS_H
#define VEK_FRONT_PROC_OPTIONS_H

#include <cstdint>

#include "host/api/host_data.h"

struct OptionBlock {
  HostDataSet *data;      /* DATA= */
  HostDataSet *inmodel;   /* INMODEL= */
  HostDataSet *out;       /* OUT= */
  HostDataSet *outmodel;  /* OUTMODEL= */
  HostWriter *out_writer;
  HostWriter *outmodel_writer;
  uint8_t score_only;
  uint8_t by_variables;   /* BY variables are given */
  uint8_t noprint;
  uint8_t noitprint;
  uint8_t pinitial;
  uint8_t itemstat;
  uint8_t polychoric_table;
  uint8_t polychoric_plot;
  uint8_t plots_all;
  uint8_t scree;
  int technique;          /* TechniqueCode; 1 = NONE */
  int link;               /* 0 logit, 1 probit */
  double priors[6];       /* PROC prior values: guessing, ceiling, slope (two each) */
  int by_relation;        /* host_dataset_pair_query of DATA= and INMODEL= */
  uint8_t out_of_step;    /* DATA= BY group without a matching INMODEL= group */
};

#endif
