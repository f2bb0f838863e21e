/* Lookups the model statements share: statements by keyword, names among name
   entries and group values, pairs of names, items by response model. */
#ifndef VEK_FRONT_MODEL_MODEL_LOOKUPS_H
#define VEK_FRONT_MODEL_MODEL_LOOKUPS_H

#include "front/model_structure.h"

struct StatementNode;

int find_statement_in_block(const char *keyword, const char *alias, StatementNode *start, StatementNode **found,
                            int barrier_count, const char *const *barriers, int search_all);
int find_statement_or_alias(const char *keyword, const char *alias, StatementNode *start, StatementNode **found);
/* 1 when the names are equal without regard to case and trailing blanks. */
int names_match(const char *text1, int length1, const char *text2, int length2);
int find_name_index(const char *name, int length, const NameEntry *entries, int count, int *index);
int find_name_index_entry(const char *name, int length, const NameEntry *entries, int count, int *index);
int find_entry_for_name(int *index, const GroupLayout *layout, int length, const char *name);
int find_name_pair_index(const NameEntry *a, const NameEntry *b, const NameEntry *list1, const NameEntry *list2,
                         int count, int *index, int one_way);
int count_items_with_model(const NameEntry *entries, int count, int code);

#endif
