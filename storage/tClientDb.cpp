#include "tClientDb.h"
