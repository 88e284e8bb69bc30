#pragma once
// The application's hint pause: the delay before a control's tooltip shows.

// Sets the pause, in milliseconds, for every control of the application from
// now on. Qt takes it from the style, so the style is wrapped once in one that
// answers with this pause; the look stays that of the same style.
void SetHintPause(int milliseconds);

// The pause in force, in milliseconds.
int HintPause();
