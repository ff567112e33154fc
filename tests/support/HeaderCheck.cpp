#include "TmdWriter.h"
