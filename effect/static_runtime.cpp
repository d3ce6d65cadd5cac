// Linked only where the plug-in carries its own copy of the C++ runtime. That copy reserves an
// emergency exception pool when the library is loaded; a host that unloads and reloads plug-ins
// while scanning would lose it on every unload, so it is handed back when the library goes.
namespace __gnu_cxx {
void __freeres() noexcept;
}

__attribute__((destructor)) static void releaseRuntimePool() { __gnu_cxx::__freeres(); }
