/* Hot node loops are built twice, for the baseline x86-64 and for AVX2, and the
   processor chooses one the first time they run. Both do the same IEEE operations
   in the same order: nothing is contracted into fused multiply-adds and no sum is
   reassociated, so results do not depend on the processor. A loop's body is an
   always-inline function; VEK_VECTOR_VERSIONS defines the entry that calls the
   body's build for the processor, and the helpers the body calls are inlined into
   each build. */
#ifndef VEK_ENGINE_VECTOR_CLONES_H
#define VEK_ENGINE_VECTOR_CLONES_H

#define VEK_INLINE inline __attribute__((always_inline))

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(VEK_NO_CLONES)
#define VEK_VECTOR_VERSIONS(name, body, parameters, arguments)             \
  __attribute__((target("avx2"))) static void name##_avx2 parameters {     \
    body arguments;                                                       \
  }                                                                       \
  static void name##_baseline parameters { body arguments; }              \
  void name parameters {                                                  \
    static const bool avx2 = __builtin_cpu_supports("avx2");              \
    if (avx2)                                                             \
      name##_avx2 arguments;                                              \
    else                                                                  \
      name##_baseline arguments;                                          \
  }
#else
#define VEK_VECTOR_VERSIONS(name, body, parameters, arguments) \
  void name parameters { body arguments; }
#endif

#endif
