#pragma once
// Gamepads: set up once per start so that the input mappers can poll them.
class DirectInputGamepad {
public:
    static void Initialize();
};
