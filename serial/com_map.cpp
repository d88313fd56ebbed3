#include "serial/com_map.h"
