/* Builders of the engine's result tables, run by get_info for its table codes (and
   by prepare_model for the starting values when it fails). Each builds new tables
   in the instance's table set on every call: 0 when built, -1 on failure. */
#ifndef VEK_ENGINE_TABLE_BUILDERS_H
#define VEK_ENGINE_TABLE_BUILDERS_H

struct EngineState;

int build_model_info_table(EngineState *state);
int build_group_info_table(EngineState *state);
int build_opt_info_table(EngineState *state);
int build_fit_statistics_table(EngineState *state);

/* One table per group, all groups in one call; tables of groups before a failure
   stay in the set. */
int build_item_info_table(EngineState *state);
int build_parameter_estimates_table(EngineState *state);
int build_parameter_estimates_init_table(EngineState *state);

/* Widths of the character columns: the longest text each receives. */
int model_info_description_width(EngineState *state);
int model_info_value_width(EngineState *state);
int opt_info_description_width(EngineState *state);
int opt_info_value_width(EngineState *state);
int fit_statistics_label_width(EngineState *state);
int item_values_text_width(EngineState *state);

#endif
