#pragma once
// Types the thumbnail view shares with an attached image view and with its hint hook.
#include <cstdint>

#include "view/view_types.h" // TIEVButton: the navigation buttons of an image view

// What a thumbnail view's hint is about.
enum TIEHintSource : int { iehsControl = 0, iehsThumbnail = 1, iehsCheckbox = 2, iehsButton = 3 };
