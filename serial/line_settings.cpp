#include "serial/line_settings.h"
