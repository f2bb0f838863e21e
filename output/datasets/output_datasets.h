/* The output data sets of a BY group: OUT= after a fit or in score-only mode, and
   OUTMODEL= written from the fit or copied from INMODEL=. */
#ifndef VEK_OUTPUT_DATASETS_OUTPUT_DATASETS_H
#define VEK_OUTPUT_DATASETS_OUTPUT_DATASETS_H

int write_scores_dataset(void);
int write_scores_score_only(void);
int write_model_dataset(void);
int copy_model_dataset(void);

#endif
