/* The engine's information query. */
#ifndef VEK_ENGINE_ENGINE_INFO_H
#define VEK_ENGINE_ENGINE_INFO_H

#include "include/engine_interface.h"

/* Copies one engine value, chosen by code, to out; a null size skips the width check. */
int get_info(EngineInstance *instance, int code, void *out, uint32_t *size, int index);

#endif
