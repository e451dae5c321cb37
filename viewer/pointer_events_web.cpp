#include "pointer_events.h"

// The page's GLUT takes the browser's pointer events as they come and keeps none.
void usePlainPointerEvents() {}
