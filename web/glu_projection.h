// gluPerspective for a target without it (the browser): the same matrix as
// the desktop GLU, worked out in double and handed to glMultMatrixd. Named
// with a prefix, like glu_sphere.h.
#pragma once

#include <GL/gl.h>

// Multiplies the current matrix by a perspective projection with a vertical
// field of fovy degrees; nothing when the depth range, the field's sine or
// the aspect is 0.
void webGluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
