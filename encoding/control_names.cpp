#include "encoding/control_names.h"
