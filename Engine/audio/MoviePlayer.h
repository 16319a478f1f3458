#pragma once
// Movie players: each plays one movie into a texture. None exists until scripts start movies.
class MoviePlayer {
public:
    // Steps every movie player once per frame.
    static void UpdateAll();
    // Closes the movies that have not started or stand at their last frame.
    static void ReleaseIdleMovies();
};
