/*
 * Starts the program by handing control to tavrino::run.
 */
#include "lib/run.h"

int main() { tavrino::run(); }
