/* Polychoric correlation matrices of the item-pair tables: pooled, per group in
   multi-group models, and the block handed out for the polychoric table. */
#ifndef VEK_ENGINE_POLYCHORIC_MATRICES_H
#define VEK_ENGINE_POLYCHORIC_MATRICES_H

struct EngineState;

/* Solves every pair (pooled tables, then each group's) on the row-pass threads and
   then, on the calling thread and in pair order, fills the packed matrices and
   reports the dropped-category note and the bound warnings. A pair that fails
   holds MISSING_STANDARD and sets its family's failure flag. 0, or
   MSG_OUT_OF_MEMORY after reporting it. */
int compute_polychoric_matrices(EngineState *state);

#endif
