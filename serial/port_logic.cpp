#include "serial/port_logic.h"
