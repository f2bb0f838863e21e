/* Records shared by the procedure and the host's statement parser: the grammar the
   procedure hands over, the per-run context that receives the result, and the
   parse tree of statement nodes, option slots and lists the parser leaves. */
#ifndef VEK_HOST_STATEMENT_RECORDS_H
#define VEK_HOST_STATEMENT_RECORDS_H

#include "platform/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes below are those of a 64-bit build (pointer-sized addresses). */
#ifdef __cplusplus
#define VEK_RECORD_SIZE(type, bytes, text) static_assert(sizeof(void *) != 8 || sizeof(type) == (bytes), text)
#else
#define VEK_RECORD_SIZE(type, bytes, text) _Static_assert(sizeof(void *) != 8 || sizeof(type) == (bytes), text)
#endif

/* ---- Grammar -------------------------------------------------------------------

   The fifteen tables, in pointer order. Symbols: 0 is the end symbol, 1..keyword_count
   are keywords (token number = position in the keyword list + 1), keyword_count + 1 + n
   is nonterminal n; a negative symbol in a production body is semantic action -symbol.

   1  int16  production bodies: per production its length, then its right-hand side
             in reverse order (actions included; they always end a body)
   2  int16  start of each production's body in table 1
   3  int16  left-hand nonterminal of each production
   4  int16  packed entries: action rows and goto rows, each a count and then that
             many (symbol, value) pairs. Action values: v > 0 shift to state v - 1,
             v < 0 reduce production -v - 1, 0 accept. Goto pairs: (from state, to state)
   5  int16  per state: offset of its action row in table 4
   6  int16  kind of each semantic action (action n uses entry n - 1)
   7  int16  per action: index of its parameter list in table 8, or -1
   8  int16  parameter lists: a count followed by that many values
   9  bytes  keyword pool: per keyword a length byte followed by the text
   10 int16  offset of each keyword in table 9
   11 int16  token number of each keyword
   12 byte   class of each keyword (GRAMMAR_CLASS_*)
   13 byte   per state: how its default reduction is taken (GRAMMAR_DEFAULT_*)
   14 int16  per state: the default reduction's production, or -1
   15 int16  per nonterminal: offset of its goto row in table 4 */
enum {
  GRAMMAR_TABLE_COUNT = 15,
  GRAMMAR_CLASS_KEYWORD = 10,
  GRAMMAR_CLASS_LEXICAL = 50,
  GRAMMAR_CLASS_END_MARKER = 127,
  GRAMMAR_ACTION_ACCEPT = 0,
  GRAMMAR_DEFAULT_NONE = 0,
  GRAMMAR_DEFAULT_ALWAYS = 1,    /* the state only reduces: no token is read first */
  GRAMMAR_DEFAULT_OTHERWISE = 2  /* reduce on any token its action row does not name */
};

typedef struct StatementGrammar {
  int16_t table_format;       /* 1 */
  int16_t terminal_count;     /* keywords plus the end symbol */
  int16_t keyword_count;
  uint8_t keyword_class;      /* GRAMMAR_CLASS_KEYWORD */
  uint8_t template_byte;      /* 13 in the host's template; not read by this parser */
  const void *tables[GRAMMAR_TABLE_COUNT];
  int16_t end_marker_class;   /* GRAMMAR_CLASS_END_MARKER */
  int16_t reserved_word;      /* 63 in the host's template; not read by this parser */
  int16_t nonterminal_count;  /* entries of table 15 */
  int16_t state_count;        /* entries of tables 5, 13 and 14 */
  void *routine_b_handle;     /* host_parser_routine_b, 0 until registered */
  void *routine_a_handle;     /* host_parser_routine_a, 0 until registered */
  int32_t table_lengths[GRAMMAR_TABLE_COUNT]; /* elements of each table */
  int32_t production_count;
  int32_t action_count;
  int32_t token_class_count;  /* 19: the token classes at the head of the keyword list */
  int32_t reserved_int;
  const char *const *nonterminal_names; /* for the SYN trace; may be null */
  void *parser_context;       /* from host_parser_context, 0 until set */
} StatementGrammar;

VEK_RECORD_SIZE(StatementGrammar, 248, "StatementGrammar layout");

/* Token numbers of the token classes at the head of the keyword list. */
enum {
  TOKEN_END = 0, /* end symbol of one statement's parse */
  TOKEN_ENDJB = 1,
  TOKEN_NAMEX = 2,
  TOKEN_QS = 3,
  TOKEN_INT = 4,
  TOKEN_NBR = 5,
  TOKEN_COMPOUND = 6,
  TOKEN_FMT = 7,
  TOKEN_DATE = 8,
  TOKEN_TIME = 9,
  TOKEN_DATETIME = 10,
  TOKEN_MISSING = 11,
  TOKEN_VLITERAL = 12,
  TOKEN_CLASS_COUNT = 19
};

/* ---- Parse result ---------------------------------------------------------------

   A statement with entries (MODEL, FACTOR, MEAN, VARIANCE, COV, EQUALITY) keeps one
   list per slot for all its entries: beginning a list again in the same slot goes
   on adding to it. A LIST_RUN_ENDS slot holds, after each entry or specification
   item, the element count that another slot's list had reached, so entry k's run
   in that list ends at run_ends[k]. */

/* List element types named by the begin-list action. */
enum {
  LIST_ONE_VARIABLE = 1,  /* int32 variable numbers (one) */
  LIST_VARIABLES = 3,     /* int32 variable numbers */
  LIST_NUMBERS = 4,       /* doubles */
  LIST_FIXED_NAMES = 5,   /* HostParseList of fixed-width names */
  LIST_NAMES = 9,         /* NameChunk chain */
  LIST_CODES = 11,        /* int32, each the negation of the pushed value */
  LIST_RUN_ENDS = 31      /* int32 running element counts of another slot */
};

/* One option of a statement. A slot holds one kind of value: a number or code, a
   data set, or a list. */
enum { SLOT_HOLDS_NOTHING = 0, SLOT_HOLDS_NUMBER = 1, SLOT_HOLDS_DATA_SET = 2, SLOT_HOLDS_LIST = 3 };

typedef struct OptionSlot {
  uint8_t given;       /* 1 when the statement set the slot */
  uint8_t list_type;   /* LIST_*, 0 when the slot holds no list */
  uint8_t holds;       /* SLOT_HOLDS_* */
  uint8_t reserved;
  int32_t count;       /* list elements */
  union {
    double value;           /* numbers and codes */
    HostDataSet *data_set;  /* data-set options */
    void *list;             /* int32_t*, double*, NameChunk* or HostParseList* by list_type */
  } u;
} OptionSlot;

VEK_RECORD_SIZE(OptionSlot, 16, "OptionSlot layout");

/* A chunk of a name list. Entries follow the header back to back: a length byte,
   then that many bytes of text. */
typedef struct NameChunk {
  int32_t used_bytes;        /* bytes of entries in this chunk */
  struct NameChunk *next;    /* next chunk, null at the end */
  int32_t entry_count;       /* entries in this chunk */
  int32_t last_index;        /* 0-based index of the last entry, counted over the list */
} NameChunk;

VEK_RECORD_SIZE(NameChunk, 24, "NameChunk layout");

/* Fixed-width name list (factor names); read through host_name_list_item. */
struct HostParseList {
  int32_t width;            /* bytes per name, blank-padded */
  int32_t count;
  char *texts;              /* count * width bytes */
  int32_t *lengths;         /* length of each name as typed */
  uint8_t *name_token;      /* 1 for a name token, 0 for a name literal */
};

/* One statement. ParseTree is the PROC statement's node; its next links to the other
   statements in the order written. */
typedef struct StatementNode {
  struct StatementNode *next;
  char keyword[8];          /* upper case, blank-padded, cut to 8, no trailing "$" */
  uint8_t proc_flags[5];    /* PROC node: flag k in byte k/8, mask 0x80 >> (k % 8) */
  uint8_t reserved[3];
  OptionSlot *block;        /* slots 0..slot_count-1 */
  int32_t slot_count;
  int32_t line;             /* where the statement's keyword stands */
  uint8_t *by_descending;   /* PROC node: one byte per BY variable of slot 0 */
  int32_t by_notsorted;     /* PROC node: NOTSORTED was given */
  int32_t column;
} StatementNode;

typedef StatementNode ParseTree;

VEK_RECORD_SIZE(StatementNode, 56, "StatementNode layout");

enum { PROC_FLAG_COUNT = 40 };

/* ---- Context -------------------------------------------------------------------- */

enum {
  STATEMENT_DEBUG_SEM = 1,
  STATEMENT_DEBUG_SYN = 2,
  PARSE_STATUS_ERRORS = 2000 /* the statements had errors */
};

typedef struct StatementContext {
  ParseTree *root;          /* written by the parse; null when the PROC statement failed */
  int32_t reserved_8;
  int16_t parse_status;     /* written by the parse; nonzero = the statements had errors */
  uint8_t reserved_14[162];
  intptr_t env_query_b;     /* host_env_query_b */
  intptr_t env_query_a;     /* host_env_query_a */
  intptr_t session_word;    /* filled by host_env_fill */
  intptr_t env_query_c;     /* host_env_query_c */
  uint8_t reserved_208[8];
  uint8_t syn;              /* DEBUG contains SYN */
  uint8_t sem;              /* DEBUG contains SEM */
  uint8_t reserved_218[6];
} StatementContext;

VEK_RECORD_SIZE(StatementContext, 224, "StatementContext layout");

#ifdef __cplusplus
}
#endif
#endif
