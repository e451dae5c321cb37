/*
 * Gives the program its one view state and constant light values.
 */
#include "view_state.h"

ViewState viewState;

const GLfloat ambientLight[4] = {0.4f, 0.4f, 0.4f, 1.0f};
const GLfloat lightDiffuse[4] = {0.2f, 0.2f, 0.15f, 1.0f};
const GLfloat lightPosition[4] = {7.0f, 0.0f, 3.0f, 1.0f};
