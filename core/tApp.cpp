#include "tApp.h"
