#include "core/filestamp.h"
