#pragma once
#include "tests/temp_folder.h"
