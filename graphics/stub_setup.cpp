// Least form of the stamp that the Video options raise after a gamma
// change so that every image converts again.
#include "graphics/display_driver.h"

unsigned image_gamma_stamp;
