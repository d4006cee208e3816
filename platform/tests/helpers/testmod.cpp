// A tiny library for the module-loading tests: a plain export (the form of a
// stdcall-decorated name), an ordinal export and a counter that shows whether
// the library was unloaded and loaded again.
namespace {
int g_calls = 0;
}

extern "C" __attribute__((visibility("default"))) int Add(int a, int b) { return a + b; }
extern "C" __attribute__((visibility("default"))) int Ordinal_3() { return 3; }
extern "C" __attribute__((visibility("default"))) int CountCalls() { return ++g_calls; }
