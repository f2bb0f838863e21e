/* Data-set records the host shares with the procedure: the public head of a data
   set, the variable description, the data-set information record and the output
   variable description. */
#ifndef VEK_HOST_DATA_H
#define VEK_HOST_DATA_H

#include "platform/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { HOST_VAR_NUMERIC = 1, HOST_VAR_CHARACTER = 2 };

/* The head every data set handle starts with; the rest is the host's. */
struct HostDataSet {
  int status; /* nonzero after a failed read or write; callers hand it to host_io_status */
  int observation; /* 1-based number of the current observation, 0 before the first */
};

/* Data-set status values (HostDataSet.status); every nonzero status comes with a
   logged message naming the data set and, for input, the line and column. An
   input data set with a nonzero status is unusable: reads fail and
   host_next_by_group reports no further group. */
enum {
  HOST_DS_OK = 0,
  HOST_DS_MALFORMED = 1,  /* the file is not a valid data set (syntax, types, lengths, schema) */
  HOST_DS_BY_ORDER = 2,   /* observations out of BY-group order */
  HOST_DS_IO_ERROR = 3,   /* the file could not be read or written */
  HOST_DS_DEFINITION = 4, /* an output variable could not be defined */
  HOST_DS_MISUSE = 5      /* a call out of order, reported as an internal error */
};

/* Results of host_read_next: an observation became current; the current BY group
   (or, outside BY groups, the data set) has no further observation, the status
   staying 0; or the read failed and the data set's status says why. */
enum { HOST_READ_OBSERVATION = 0, HOST_READ_END_OF_GROUP = 1, HOST_READ_FAILED = -1 };
/* host_read_coded: the next observations are not kept as codes; nothing was read. */
enum { HOST_READ_NOT_CODED = 2 };

/* One bound variable of observations read as codes (host_read_coded), asked for
   by the offset and length of its binding: the distinct stored values its codes
   stand for, value_bytes each as a fetch would store them, and the observations'
   codes, packed code_bits each (1, 2, 4, 8, 16 or 32) into 64-bit words, from
   code number first_code of code_words on. Valid until the next read. */
typedef struct HostCodedColumn {
  int32_t offset;      /* given: the binding's offset in a fetched observation */
  int32_t value_bytes; /* given: the binding's length */
  int32_t value_count;
  int32_t code_bits;
  const void *values;
  const uint64_t *code_words;
  int64_t first_code;
} HostCodedColumn;

/* Read frame handed to host_read_next: its first word is the data set. */
typedef struct HostReadFrame {
  HostDataSet *data_set;
  HostReader *reader;
} HostReadFrame;

typedef struct HostVarInfo {
  int length;          /* 8 for numeric, the character length otherwise */
  int name_length;
  int label_length;
  int type;            /* HOST_VAR_NUMERIC or HOST_VAR_CHARACTER */
  const char *name;    /* blank-padded to name_length at least */
  const char *label;
  int storage_length;
  int16_t format_width;
  int16_t format_decimals;
  int16_t format_name_length;
  int16_t formatted_length; /* width of the formatted value */
  const char *format_name;  /* e.g. "BEST", "$", "E"; format_name_length bytes */
  void *formatter;          /* set by host_get_format_handle */
  void *format_release;     /* release handle for host_release_format_handle */
  int number;               /* 1-based variable number */
} HostVarInfo;

/* Filled by host_ds_info and by attribute 95. */
typedef struct HostDataSetInfo {
  int variable_count;
  int observation_count; /* -1 when not known before reading */
  const char *library;
  const char *member;
  int member_length;
} HostDataSetInfo;

/* Output variable description: host_init_variable_desc, then the caller fills it. */
typedef struct HostVarDesc {
  char name[32];
  int name_length;
  int type;
  int length;
  char label[256];
  int label_length;
  char format[32];
  int format_length;
  int16_t format_width;
  int16_t format_decimals;
} HostVarDesc;

enum {
  DS_ATTR_LIBRARY = 11, /* 8 bytes, blank-padded */
  DS_ATTR_MEMBER = 12,  /* int16 length, then up to 32 bytes */
  DS_ATTR_NAME = 81,    /* int16 length, then up to 256 bytes: the name as the step gives it ("EX.LSAT6", a quoted path) */
  DS_ATTR_INFO = 95     /* HostDataSetInfo */
};

/* Attribute 12 and 81 results: int16 length followed by the text. */
typedef struct HostCountedText {
  int16_t length;
  char text[256];
} HostCountedText;

#ifdef __cplusplus
}
#endif
#endif
