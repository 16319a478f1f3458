#pragma once
// Acting palette classes: the acting styles agents use while they talk and listen.
class ActingPaletteClass {
public:
    // Releases the palette classes (shutdown); none is held until styles are read.
    static void ReleaseAll();
};
