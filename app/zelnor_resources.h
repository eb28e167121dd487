#pragma once
// Zelnor's resources as data: the About box (dialog 100), the main dialog
// (dialog 102), the About item's menu text (string 101) and the application
// icon (icon 128).
#include "platform/resources.h"

const ResourceModule& ZelnorResources();
