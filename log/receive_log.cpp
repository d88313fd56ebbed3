#include "log/receive_log.h"
