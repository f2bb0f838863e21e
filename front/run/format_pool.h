/* FormatPool: the formatters of the items and the GROUP variable that the levels
   module formats level texts through, made once per run in a host pool of its own
   ("Format pool"). Pointer-sized fields make it 112 bytes here (64 on 32 bits). */
#ifndef VEK_FRONT_FORMAT_POOL_H
#define VEK_FRONT_FORMAT_POOL_H

#include "platform/host_data.h"
#include "platform/host_kernel.h"
#include "platform/mod_valueform.h"

struct FormatPool {
  int session_encoding;        /* host option QKNLS.PLX_SESSION_CEI */
  int entry_count;             /* M FormatEntry records */
  int variable_count;          /* N formatted variables */
  int widest_formatted_width;
  int widest_storage_length;
  int *types;                  /* [N] 1 numeric, 2 character */
  int *formatted_widths;       /* [N] formatted length with a format, else length (text) or 12 */
  int *formatted_lengths;      /* [N] HostVarInfo formatted length */
  int *format_decimals;        /* [N] */
  int *variable_numbers;       /* [N] */
  HostDataSet *data_set;
  HostPool *pool;              /* holds the record and every buffer */
  ExtModule *format_module;    /* valueform */
  NlsService *nls;
  FormatEntry *entries;        /* [M] */
  ValueFormatter *formatter;
};

static_assert(sizeof(void *) != 8 || sizeof(FormatPool) == 112, "FormatPool layout");

/* Status values of create_format_pool. */
enum { FORMAT_POOL_OK = 0, FORMAT_POOL_UNAVAILABLE = 1, FORMAT_POOL_BAD_ARGUMENTS = 2, FORMAT_POOL_NO_ENCODING = 3 };

FormatPool *create_format_pool(HostDataSet *data_set, int *numbers, int count, int entries,
                               int *status);
void free_format_pool(FormatPool **pool);
void *format_pool_entries(FormatPool *pool);

#endif
