#include "log/log_directory.h"
