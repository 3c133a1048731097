#include "core/datetext.h"
