#pragma once

#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define QUILLON_THREAD_SANITIZER 1
#endif

// Hand-offs between threads that ThreadSanitizer cannot see by itself. Qt's event queue, its
// semaphores and its thread ends synchronise inside the Qt library, which the distribution does not
// build with the sanitizer; so in a sanitized build the places that hand work or results across
// say so here. In every other build these are nothing.
//
// handoff_release(key) on one thread, then handoff_acquire(key) on another after the Qt primitive
// let it go on: everything the first thread did before the release happens before what the second
// does after the acquire.
inline void handoff_release([[maybe_unused]] const void* key) {
#ifdef QUILLON_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void handoff_acquire([[maybe_unused]] const void* key) {
#ifdef QUILLON_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// A call that runs on another thread's event loop. It releases when it is moved into place (the
// last move is the one into Qt's queued slot object, after that object's own fields are written)
// and acquires before it runs; after it ran it releases again, because Qt may destroy it on the
// thread that posted it (whichever lets go of it last), which acquires first.
template <class F>
class HandedOverCall {
public:
    explicit HandedOverCall(F call) : m_call(std::move(call)) { handoff_release(this); }
    HandedOverCall(HandedOverCall&& other) noexcept : m_call((other.acquire(), std::move(other.m_call))) {
        handoff_release(this);
    }
    HandedOverCall(const HandedOverCall&) = delete;
    HandedOverCall& operator=(const HandedOverCall&) = delete;
    HandedOverCall& operator=(HandedOverCall&&) = delete;
    ~HandedOverCall() { acquire(); }

    void operator()() {
        acquire();
        m_call();
        handoff_release(this);
    }

private:
    void acquire() const { handoff_acquire(this); }
    F m_call;
};

// Runs `call` on `receiver`'s thread from its event loop, after everything queued there before.
template <class F>
void post_call(QObject* receiver, F&& call) {
    QMetaObject::invokeMethod(receiver, HandedOverCall<std::decay_t<F>>(std::forward<F>(call)),
                              Qt::QueuedConnection);
}
