// Which content types the image decoders read.  No decoder is built yet.
#include "html/neighbours.h"

int image_type_supported(const char *) { return 0; }
