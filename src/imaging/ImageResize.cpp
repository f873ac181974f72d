#include "imaging/ImageResize.h"
