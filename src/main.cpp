#include "lib/run.hpp"

#ifdef _WIN32
#include <windows.h>
// A GUI program: no console window.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return tessnode::lib::program_main(); }
#else
int main() { return tessnode::lib::program_main(); }
#endif
