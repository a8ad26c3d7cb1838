#pragma once
// Closed-form real roots of polynomials of degree 2, 3 and 4 (normal form, Cardano, Ferrari).
// Coefficients come in ascending powers: c[0] + c[1] x + c[2] x^2 + ...
//
// Every solver returns the number of roots it wrote to s, never more than the degree; s must hold
// as many entries as the degree (four for the quartic). A zero leading coefficient, or one so
// small that dividing by it overflows, is solved as the polynomial of the next lower degree;
// coefficients that are not finite give no root. Only finite roots are written.

// Roots of c[0] + c[1] x + c[2] x^2; 0 to 2, the larger one first.
int SolveQuadric(double* c, double* s);
// Roots of c[0] + ... + c[3] x^3; with three real roots they come largest first.
int SolveCubic(double* c, double* s);
// Roots of c[0] + ... + c[4] x^4, unsorted.
int SolveQuartic(double* c, double* s);
// Keeps, in their order, the roots within an edge's parameter range [-0.0001, 1.00001] (a root
// that is not a number is dropped) and updates count; at most four roots are looked at.
void clipRoots(double* roots, int& count);
