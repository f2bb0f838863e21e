/* Printing the result tables the engine builds: model, item, group and
   optimization information, fit statistics, parameter estimates (initial and
   final) and item fit, with the front end's templates, labels and group folders. */
#ifndef VEK_OUTPUT_ENGINE_TABLES_H
#define VEK_OUTPUT_ENGINE_TABLES_H

void print_engine_table(int code);
void print_fit_statistics(void);
void print_parameter_estimates(void);
void print_item_fit(void);

#endif
