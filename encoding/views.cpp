#include "encoding/views.h"
