#include "encoding/formats.h"
