#pragma once
// Movers: agents travelling along paths.
class Mover {
public:
    // Steps every mover once per frame with the frame time; none exists until agents move.
    static void UpdateAll(float frameTime);
};
