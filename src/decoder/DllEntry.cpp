// Loading the library runs no code of its own beyond this entry routine.
#include "QelWin32.h"

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
