/* Engine steps this build does not have yet. Each is a weak definition giving its
   caller the failure the caller handles, with a message where the user asked for
   what is missing; the real routine, when linked, replaces it. Every step has its
   routine now. */
#define VEK_PENDING __attribute__((weak))
