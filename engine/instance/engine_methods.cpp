/* The instance's method table, in slot order. Operations this build does not have
   yet leave their slot empty; the front end treats an empty slot as a missing
   method. */
#include "engine/instance/engine_info.h"
#include "engine/instance/engine_instance.h"
#include "engine/scores/factor_scores.h"
#include "engine/fit/fit.h"
#include "engine/item_fit/item_fit.h"
#include "engine/instance/prepare_model.h"
#include "engine/prepare/read_data.h"

void fill_engine_methods(EngineMethods *methods) {
  methods->read_data = read_data;
  methods->prepare_model = prepare_model;
  methods->fit_model = fit_model;
  methods->build_item_fit = build_item_fit;
  methods->compute_scores = compute_scores;
  methods->get_info = get_info;
  methods->next_score_row = next_score_row;
  methods->prepare_scoring = prepare_scoring;
  methods->score_observation = score_observation;
  methods->end_score_rows = end_score_rows;
  methods->destroy_instance = destroy_instance;
  methods->release_run_tables = release_run_tables;
}
