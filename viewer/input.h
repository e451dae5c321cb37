// Keyboard and mouse: GLUT input callbacks that change the view state.
#pragma once

// Left button down starts a drag at (x, y); left button up ends it.
void handleMouse(int button, int state, int x, int y);

// While dragging, turns the globe 0.2 degree per pixel moved and redraws.
void handleMotion(int x, int y);

// "+"/"-" zoom within bounds, "m" and "k"/"q" switch the overlays, "l"/"n"
// switch every texture to linear or nearest filtering, "f" goes full screen,
// "w" and Esc go back to a 500 x 500 window. Case-sensitive.
void handleKey(unsigned char key, int x, int y);

// The arrow keys turn the globe by 18 degrees; every special key then brings
// each angle back into 0..360 by at most one turn, and redraws.
void handleSpecialKey(int key, int x, int y);

// Called by the reshape callback: after "w" or Esc left full screen, gives
// the window its 500 x 500 size once GLUT has restored the old one.
void finishLeavingFullScreen();
