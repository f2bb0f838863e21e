/* Helpers for names and values as the host stores them: blank-padded texts of an
   explicit length, special missing values, and the chunked name lists of the
   parse tree. */
#ifndef VEK_FRONT_NAME_HELPERS_H
#define VEK_FRONT_NAME_HELPERS_H

struct NameChunk;

/* 0 when equal under blank padding, else -p / +p with p the 1-based position of
   the first difference (negative when text 1 sorts first, unsigned bytes). */
int wzstcom_(const char *text1, int length1, const char *text2, int length2);
/* As wzstcom_ through the host's upper-case table; a multi-byte session asks
   the host. Null texts are not accepted. */
int compare_names_nocase(const char *text1, int length1, const char *text2, int length2, int flag);
/* Length without trailing blanks; 0 for a null text. */
int wzstrip_(const char *text, int length);
/* Moves the text of a blank-padded field to its start; start (always 0) and
   trimmed length are stored where the pointers are not null. */
void justify_text(char *text, int length, char letter, int *start, int *trimmed);
int left_justify_text(char *text, int length);
/* Decimal digits of value, '-' first when negative; no terminator. */
int int_to_decimal_text(int value, char *buffer);
/* 1 when any of the count values has all exponent bits set. */
int wzmisn_A(const double *values, int count);
int all_bytes_equal(unsigned char value, const char *text, int length);
/* 0-based position of pattern in text, -1 when absent or text is empty. */
int find_substring(const char *text, int length, const char *pattern, int pattern_length);
/* Entry index of a chunked name list: 0 with its text and length, 1 when the list
   has no such entry. */
int chunked_list_item(const NameChunk *list, int index, const char **text, int *length);
int max_int(int a, int b);
int min_int(int a, int b);

#endif
