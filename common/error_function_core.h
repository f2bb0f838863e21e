/* Cody's rational approximations of erf and erfc for a non-negative argument,
   shared by the normal distribution functions. */
#ifndef VEK_COMMON_ERROR_FUNCTION_CORE_H
#define VEK_COMMON_ERROR_FUNCTION_CORE_H

inline constexpr double ERF_SMALL_REGION_END = 0.46875;  /* erf form up to here, erfc above */
inline constexpr double INV_SQRT_2 = 0.7071067811865476;
inline constexpr double LN_SQRT_2PI = 0.9189385332046728;
inline constexpr double EXP_ARG_UNDERFLOW = 708.3964185;   /* exp(-t) is taken as 0 beyond */

/* erf(y) for 0 <= y <= ERF_SMALL_REGION_END (also valid for negative y there). */
double erf_small_region(double y);

/* erfc(y) for y > ERF_SMALL_REGION_END; exactly 0 once y^2 > EXP_ARG_UNDERFLOW. */
double erfc_large_region(double y);

#endif
