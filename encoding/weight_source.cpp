#include "encoding/weight_source.h"
