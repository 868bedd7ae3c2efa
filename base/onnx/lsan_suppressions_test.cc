// Test programs that load ONNX Runtime: the runtime keeps a few allocations of its own until the
// process ends, which LeakSanitizer would report as ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
