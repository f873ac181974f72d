#include "imaging/JpegOutput.h"
