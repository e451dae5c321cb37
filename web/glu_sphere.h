// The part of GLU the viewer calls for its spheres, for a target without
// GLU (the browser): quadric objects and gluSphere, drawing the same vertex
// stream as the desktop GLU, call for call and bit for bit (normals,
// texture coordinates and vertices in the same order). The functions carry
// a prefix so that a native test can link them beside the system's GLU;
// glu.cpp gives them GLU's own names in the web build.
#pragma once

#include <GL/gl.h>

struct WebGluQuadric;

// A quadric with GLU's defaults (filled, smooth normals, no texture
// coordinates); null when memory ran out.
WebGluQuadric *webGluNewQuadric();
void webGluDeleteQuadric(WebGluQuadric *quadric);
void webGluQuadricDrawStyle(WebGluQuadric *quadric, GLenum drawStyle);
void webGluQuadricNormals(WebGluQuadric *quadric, GLenum normals);
void webGluQuadricTexture(WebGluQuadric *quadric, GLboolean textureCoordinates);

// A sphere of radius about the origin, poles on z, as slices around and
// stacks from the north pole (z = radius) down: one GL_QUAD_STRIP a stack.
// Fewer than 2 slices, fewer than 1 stack or a negative radius draw nothing.
// Only the filled style is drawn; the others draw nothing (the viewer fills).
void webGluSphere(WebGluQuadric *quadric, GLdouble radius, GLint slices, GLint stacks);
