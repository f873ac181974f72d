#include "publish/GalleryHost.h"
