#include "audio/MoviePlayer.h"

void MoviePlayer::UpdateAll() {}
void MoviePlayer::ReleaseIdleMovies() {}
