#pragma once
// The save image: the screen a script caught with CacheSaveGameImage, appended to a save as a
// complete ".d3dtx" stream followed by the trailer (the offset of the image and the marker word).
#include "core/string/String.h"

class FileSys_Directory;

// Appends the cached save image, when there is one with an image, to the save file of that name
// in the folder, through a temporary texture file beside it that is removed again. True when
// nothing was to be appended or the image and its trailer are in place; false when the save
// file may hold a part of them.
bool AppendSaveImage(FileSys_Directory& folder, const String& saveFile, const String& saveName);
