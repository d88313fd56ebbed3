#include "encoding/number_text.h"
