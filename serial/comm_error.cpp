#include "serial/comm_error.h"
