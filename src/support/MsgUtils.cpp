#include "support/MsgUtils.h"
