// LoadedLibrary.h - the library as a host that knows it only by its file
// name has it: loaded at run time, the factory found by its plain name,
// unloaded when the object goes.
#ifndef QEL_TESTS_HOST_LOADED_LIBRARY_H
#define QEL_TESTS_HOST_LOADED_LIBRARY_H

#include "QelDvAviDecode.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qel::test {

using Factory = unsigned int (*)(CQelDvAviDecode**, const wchar_t*, QEL_OPEN_MODE&);

class LoadedLibrary {
 public:
  LoadedLibrary() {
#if defined(_WIN32)
    m_handle = LoadLibraryW(L"" QEL_ENGINE_LIBRARY_NAME);
#else
    // By name first, as a host with the library on its search path would;
    // the build tree's path when it is not installed.
    m_handle = dlopen(QEL_ENGINE_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) m_handle = dlopen(QEL_ENGINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~LoadedLibrary() { Unload(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  // Gives the library back now; a second call does nothing.
  void Unload() {
#if defined(_WIN32)
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
#else
    if (m_handle) dlclose(m_handle);
#endif
    m_handle = nullptr;
  }
  bool loaded() const { return m_handle != nullptr; }
  Factory factory() const {
#if defined(_WIN32)
    return reinterpret_cast<Factory>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), "QelCreateDvAviDecode")));
#else
    return reinterpret_cast<Factory>(dlsym(m_handle, "QelCreateDvAviDecode"));
#endif
  }

 private:
  void* m_handle = nullptr;
};

}  // namespace qel::test

#endif  // QEL_TESTS_HOST_LOADED_LIBRARY_H
