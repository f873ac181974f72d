#include "imaging/ImageUtils.h"
