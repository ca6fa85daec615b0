#pragma once
// Types the thumbnail view shares with an attached image view and with its hint hook.
#include <cstdint>

// The navigation buttons of an image view.
enum TIEVButton : int { iebtPrevious = 0, iebtNext = 1, iebtZoomIn = 2, iebtZoomOut = 3 };

// What a thumbnail view's hint is about.
enum TIEHintSource : int { iehsControl = 0, iehsThumbnail = 1, iehsCheckbox = 2, iehsButton = 3 };
