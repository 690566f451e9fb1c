// A child of process_test.cc that is not linked to the library:  plugin_loader PLUGIN LIBRARY LBS_IP DIRECTORY

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>

namespace {

// `RTLD_NOLOAD` gives a handle only for what is already loaded, but that handle counts as a
// reference. Without the `dlclose`, asking about the plugin would itself keep it loaded, and the
// check after each round would fail.
bool IsLoaded(const char* path) {
  void* const handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  return handle != nullptr && ::dlclose(handle) == 0;
}

int Fail(const char* why) {
  std::cerr << "plugin_loader: " << why << '\n';
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("too few arguments");
  const char* const plugin_path = argv[1];
  const char* const library_path = argv[2];
  if (IsLoaded(library_path)) return Fail("the library is loaded from the start");

  for (int round = 0; round < 5; ++round) {
    void* const plugin = ::dlopen(plugin_path, RTLD_NOW);
    if (plugin == nullptr) return Fail(::dlerror());
    reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(plugin, "UseTheService"))(argv[3], argv[4]);
    ::dlclose(plugin);
    if (IsLoaded(plugin_path)) return Fail("the plugin was not unloaded");
    // The library must outlive the plugin that brought it in, so from the second round on a fresh
    // plugin binds to a library that stayed mapped.
    if (!IsLoaded(library_path)) return Fail("the library's code was unmapped under its threads");
  }
  return EXIT_SUCCESS;
}
