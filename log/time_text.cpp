#include "log/time_text.h"
