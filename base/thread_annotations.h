// Lock rules the compiler checks: clang's thread-safety analysis (-Wthread-safety) reads these
// attributes; other compilers see nothing. A lock type is a CAPABILITY, its scoped guard a
// SCOPED_CAPABILITY whose constructor ACQUIREs and whose destructor RELEASEs; data names its lock
// with GUARDED_BY, a function the locks it needs held with REQUIRES (or must not hold, EXCLUDES).
//
// A lock the analysis cannot see keeps its "guards" comment, marked "(std::mutex)": libstdc++
// declares no capabilities. A PoisonableCell is no capability either: its value is reached only
// through the guard its `lock()` returns, and clang 14 cannot follow a guard made by a call.
#pragma once

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(capability)
#define SELK_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef SELK_THREAD_ANNOTATION
#define SELK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) SELK_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY SELK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) SELK_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) SELK_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) SELK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) SELK_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) SELK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) SELK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) SELK_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) SELK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) SELK_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS SELK_THREAD_ANNOTATION(no_thread_safety_analysis)
