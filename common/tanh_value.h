/* Hyperbolic tangent of the engine. */
#ifndef VEK_COMMON_TANH_VALUE_H
#define VEK_COMMON_TANH_VALUE_H

double tanh_value(double x);

#endif
