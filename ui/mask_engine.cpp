#include "ui/mask_engine.h"
