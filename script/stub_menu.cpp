// Until the script engine exists it holds no memory.
#include "script/script_context.h"

int32_t js_memory_used = 0;
