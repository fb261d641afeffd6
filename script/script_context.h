// The script context.
#ifndef ZIVRA_SCRIPT_SCRIPT_CONTEXT_H
#define ZIVRA_SCRIPT_SCRIPT_CONTEXT_H

#include <cstdint>

// Bytes held by the script engine, all contexts together.
extern int32_t js_memory_used;

#endif
