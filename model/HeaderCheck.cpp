#include "zeltmdlib.h"
