/* The engine's message reporter: every note, warning and error of an engine
   operation goes through report_message into the instance's journal. */
#ifndef VEK_ENGINE_REPORT_MESSAGE_H
#define VEK_ENGINE_REPORT_MESSAGE_H

#include <cstdint>

struct EngineState;

enum { SEVERITY_NOTE = 2, SEVERITY_WARNING = 3, SEVERITY_ERROR = 4 };

/* Engine message ids are ENGINE_MESSAGE_BASE + a 12-bit number. */
constexpr uint32_t ENGINE_MESSAGE_BASE = 0x863ff000u;

/* Reports a catalogue message with its substitution arguments. In session mode a
   note, warning or error becomes one finished line led by "%3z", "%2z" or "%1z";
   otherwise the journal gets the id and severity. Returns the journal's status,
   0 when there is nothing to report, or MSG_OUT_OF_MEMORY. Never call it from a
   pass worker: it shares the state's scratch text. */
int report_message(EngineState *state, int severity, uint32_t message_id, ...);

#endif
